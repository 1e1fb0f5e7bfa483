/*
 * Tests write_atomically end to end on a temporary folder. It makes missing folders with mode 0700
 * and files with 0600 unless a mode is given. It replaces existing content and bits, writes empty
 * input as an empty file, and lets a before_rename hook see the finished temporary file and
 * cancel. After a failed rename or an unwritable folder it leaves no temporary file behind. The
 * helpers names_in and mode_of inspect the folder's entries and the permission bits after each
 * write.
 */
#include "json_store/write_atomically.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json_store/unwritable.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_server::json_store {
namespace {

namespace fs = std::filesystem;
using quillow_testing::read_file;
using quillow_testing::TempDir;

// Collects every entry's file name. Tests compare the result with a one-element vector, so the
// iterator's order never matters here.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits: a regular file whose st_mode is 0100600 gives 0600. A failed stat is recorded as a test
// failure, and 0 is returned from the zeroed struct.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(WriteAtomically, MakesMissingPrivateFoldersAndA0600File) {
  TempDir dir;
  const auto target = dir.path() / "data" / "scope" / "seen.json";
  ASSERT_TRUE(write_atomically(target, "{\n  \"v\": 1\n}").has_value());
  EXPECT_EQ(read_file(target), "{\n  \"v\": 1\n}");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(mode_of(dir.path() / "data"), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "data" / "scope"), 0700u);
  // The only entry is seen.json, so the temporary file used for the write was renamed into place
  // and none is left over.
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"seen.json"});
}

TEST(WriteAtomically, ReplacesContentAndPermissionBits) {
  TempDir dir;
  // The old content is longer than "new". A write that only overwrote in place would leave
  // trailing bytes, so reading exactly "new" shows the content was replaced.
  const auto target = dir.write("settings.json", "old content that is longer");
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  ASSERT_TRUE(write_atomically(target, "new").has_value());
  EXPECT_EQ(read_file(target), "new");
  // Without a mode option the result is 0600, whatever bits the replaced file had.
  EXPECT_EQ(mode_of(target), 0600u);

  // A caller replacing another program's file keeps that file's bits.
  ASSERT_TRUE(write_atomically(target, "kept", {.mode = 0644}).has_value());
  EXPECT_EQ(mode_of(target), 0644u);
}

TEST(WriteAtomically, EmptyBytesGiveAnEmptyFile) {
  TempDir dir;
  const auto target = dir.path() / "empty";
  ASSERT_TRUE(write_atomically(target, "").has_value());
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(WriteAtomically, AbandonedBeforeRenameLeavesTheTargetAndNoTemporaryFile) {
  TempDir dir;
  const auto target = dir.write("settings.json", "theirs");
  bool asked = false;
  WriteOptions options;
  options.before_rename = [&] {
    asked = true;
    // The new bytes are complete by the time the caller is asked.
    for (const auto& name : names_in(dir.path())) {
      // Temporary files are recognized by their ".tmp" prefix, the same prefix the read-only
      // folder test finds in the error's path.
      if (name.starts_with(".tmp")) {
        EXPECT_EQ(read_file(dir.path() / name), "ours");
      }
    }
    // Returning false cancels the rename.
    return false;
  };
  const auto result = write_atomically(target, "ours", options);
  EXPECT_TRUE(asked);
  ASSERT_FALSE(result.has_value());
  // A cancelled rename is reported as changed_meanwhile, and the old file and its folder are left
  // as they were.
  EXPECT_EQ(result.error().kind, IoErrorKind::changed_meanwhile);
  EXPECT_EQ(read_file(target), "theirs");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(WriteAtomically, ConsentingBeforeRenameWrites) {
  TempDir dir;
  const auto target = dir.path() / "f";
  WriteOptions options;
  options.before_rename = [] { return true; };
  ASSERT_TRUE(write_atomically(target, "x", options).has_value());
  EXPECT_EQ(read_file(target), "x");
}

TEST(WriteAtomically, FailedRenameRemovesTheTemporaryFile) {
  TempDir dir;
  // A non-empty folder at the target cannot be replaced by a file.
  const auto target = dir.path() / "scene.json";
  // TempDir::write creates scene.json as a folder holding the file "inside", so the target path
  // names a folder that is not empty.
  dir.write("scene.json/inside", "x");
  const auto result = write_atomically(target, "new");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, IoErrorKind::other);
  // The message is the system's error text followed by the error number, here 21.
  EXPECT_EQ(result.error().message, "Is a directory (os error 21)");
  // The only entry left is the scene.json folder, so the temporary file was removed after the
  // rename failed.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"scene.json"});
}

TEST(WriteAtomically, FolderThatIsAFileFails) {
  TempDir dir;
  dir.write("boards", "not a folder");
  // The path runs through the regular file "boards", so the folders below it cannot be made, and
  // the error number is 20.
  const auto result = write_atomically(dir.path() / "boards" / "b" / "scene.json", "x");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "Not a directory (os error 20)");
}

TEST(WriteAtomically, ReadOnlyFolderNamesTheTemporaryFileAndLeavesNothing) {
  TempDir dir;
  const auto target = dir.write("ro/seen.json", "old");
  testing::Unwritable unwritable(target.parent_path());
  // A process running as root ignores permission bits, so the test is skipped when the folder
  // could not be made unwritable.
  if (!unwritable.made()) GTEST_SKIP() << "this file system cannot refuse root's writes";
  const auto result = write_atomically(target, "new");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, IoErrorKind::permission_denied);
  const std::string& message = result.error().message;
  const std::string prefix = " at path \"" + target.parent_path().string() + "/.tmp";
  const auto at = message.find(prefix);
  ASSERT_NE(at, std::string::npos) << message;
  // ".tmp", six letters or digits, the closing quote.
  EXPECT_EQ(message.size(), at + prefix.size() + 7) << message;
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"seen.json"});
}

}  // namespace
}  // namespace quillow_server::json_store
