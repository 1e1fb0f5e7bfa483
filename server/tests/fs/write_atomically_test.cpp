/*
 * Tests for write_atomically, which puts new bytes at a target path by way of a temporary file in
 * the target's folder. Each test works in its own TempDir and checks the result, the target's
 * bytes and mode bits, and that no temporary is left behind in the folder. The before_rename and
 * keep_exchange callbacks run inside the call, so tests use them to look at the folder mid-write
 * or to change the target under it. Failures are told apart by IoErrorKind and by a message that
 * ends with the path involved.
 */
#include "fs/write_atomically.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fs/temporaries.hpp"
#include "testing/temp_dir.hpp"
#include "testing/unwritable.hpp"

namespace quillow_server::fs {
namespace {

namespace stdfs = std::filesystem;
using quillow_testing::read_file;
using quillow_testing::TempDir;

// The order from directory_iterator is unspecified, so callers compare against lists of at most
// one name, where order cannot matter.
std::vector<std::string> names_in(const stdfs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The mask keeps the permission, setuid, setgid and sticky bits and drops the file type: a regular
// file stat'ed as 0100600 gives 0600. If stat fails, the failure is recorded and the zeroed mode 0
// is returned.
mode_t mode_of(const stdfs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// Both missing parent folders must be made with 0700, and the target's folder must hold only the
// target afterwards, so no temporary outlives a successful write.
TEST(WriteAtomically, MakesMissingPrivateFoldersAndA0600File) {
  TempDir dir;
  const auto target = dir.path() / "data" / "scope" / "seen.json";
  ASSERT_TRUE(write_atomically(target, "{\n  \"v\": 1\n}").has_value());
  EXPECT_EQ(read_file(target), "{\n  \"v\": 1\n}");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(mode_of(dir.path() / "data"), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "data" / "scope"), 0700u);
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"seen.json"});
}

// The old content is longer than "new", so reading back exactly "new" shows no tail of the old
// bytes survives. The default mode replaces the earlier 0644 rather than keeping it.
TEST(WriteAtomically, ReplacesContentAndPermissionBits) {
  TempDir dir;
  const auto target = dir.write("settings.json", "old content that is longer");
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  ASSERT_TRUE(write_atomically(target, "new").has_value());
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(mode_of(target), 0600u);

  // A caller replacing another program's file keeps that file's bits.
  ASSERT_TRUE(write_atomically(target, "kept", {.mode = 0644}).has_value());
  EXPECT_EQ(mode_of(target), 0644u);
}

TEST(WriteAtomically, EmptyBytesGiveAnEmptyFile) {
  TempDir dir;
  const auto target = dir.path() / "empty";
  ASSERT_TRUE(write_atomically(target, "").has_value());
  EXPECT_TRUE(stdfs::exists(target));
  EXPECT_EQ(stdfs::file_size(target), 0u);
}

// Returning false from before_rename abandons the write: the call reports changed_meanwhile, the
// target keeps its old bytes and the temporary is removed.
TEST(WriteAtomically, AbandonedBeforeRenameLeavesTheTargetAndNoTemporaryFile) {
  TempDir dir;
  const auto target = dir.write("settings.json", "theirs");
  bool asked = false;
  WriteOptions options;
  options.before_rename = [&] {
    asked = true;
    // The new bytes are complete by the time the caller is asked.
    for (const auto& name : names_in(dir.path())) {
      // Temporaries are recognised by the ".tmp" prefix here and in temporary_is_free.
      if (name.starts_with(".tmp")) {
        EXPECT_EQ(read_file(dir.path() / name), "ours");
      }
    }
    return false;
  };
  const auto result = write_atomically(target, "ours", options);
  EXPECT_TRUE(asked);
  ASSERT_FALSE(result.has_value());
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

// The error message has the form of the OS message, its errno in parentheses, then the target path
// in quotes. Only the pre-made folder remains, so the temporary is removed after rename fails.
TEST(WriteAtomically, FailedRenameRemovesTheTemporaryFile) {
  TempDir dir;
  // A non-empty folder at the target cannot be replaced by a file.
  const auto target = dir.path() / "scene.json";
  dir.write("scene.json/inside", "x");
  const auto result = write_atomically(target, "new");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, IoErrorKind::other);
  EXPECT_EQ(result.error().message,
            "Is a directory (os error 21) at path \"" + target.string() + "\"");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"scene.json"});
}

// A regular file where a parent folder should be gives ENOTDIR, reported with the full target path
// rather than the blocking file's path.
TEST(WriteAtomically, FolderThatIsAFileFails) {
  TempDir dir;
  dir.write("boards", "not a folder");
  const auto target = dir.path() / "boards" / "b" / "scene.json";
  const auto result = write_atomically(target, "x");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message,
            "Not a directory (os error 20) at path \"" + target.string() + "\"");
}

TEST(WriteAtomically, ReadOnlyFolderNamesTheTemporaryFileAndLeavesNothing) {
  TempDir dir;
  const auto target = dir.write("ro/seen.json", "old");
  quillow_testing::Unwritable unwritable(target.parent_path());
  // Unwritable may fail to take write access away, for instance when running as root, so the test
  // is skipped instead of giving a false failure.
  if (!unwritable.made()) GTEST_SKIP() << "this file system cannot refuse root's writes";
  const auto result = write_atomically(target, "new");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, IoErrorKind::permission_denied);
  const std::string& message = result.error().message;
  const std::string prefix = " at path \"" + target.parent_path().string() + "/";
  const auto at = message.find(prefix);
  ASSERT_NE(at, std::string::npos) << message;
  // A temporary's name, then the closing quote.
  ASSERT_TRUE(message.ends_with('"')) << message;
  // The text after the folder prefix is the temporary's file name plus the closing quote. That
  // quote is dropped before is_temporary_name checks it, so the error names the temporary that
  // could not be created, not the target.
  const auto name = std::string_view(message).substr(at + prefix.size());
  EXPECT_TRUE(is_temporary_name(name.substr(0, name.size() - 1))) << message;
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"seen.json"});
}

// Whether another open file description could take the lock of the one
// temporary file in `folder` now.
bool temporary_is_free(const stdfs::path& folder) {
  // Only the first ".tmp" entry is checked. flock locks belong to an open file description, so
  // this fresh open conflicts with the writer's lock, and LOCK_NB makes a held lock fail at once
  // instead of blocking.
  for (const auto& name : names_in(folder)) {
    if (!name.starts_with(".tmp")) continue;
    const int fd = ::open((folder / name).c_str(), O_RDONLY | O_CLOEXEC);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return free;
  }
  // With no temporary, the failure is recorded and true is returned, so the caller's EXPECT_FALSE
  // fails as well.
  ADD_FAILURE() << "no temporary file";
  return true;
}

TEST(WriteAtomically, TheTemporaryFileIsLockedWhileItIsLive) {
  TempDir dir;
  WriteOptions options;
  bool free = true;
  options.before_rename = [&] {
    free = temporary_is_free(dir.path());
    return true;
  };
  ASSERT_TRUE(write_atomically(dir.path() / "f", "x", options).has_value());
  EXPECT_FALSE(free);
}

// With Place::create, a target that already exists is never overwritten. The second write reports
// changed_meanwhile, keeps "first", and leaves no temporary.
TEST(WriteAtomically, CreateNeverReplacesAFileThatAppeared) {
  TempDir dir;
  const auto target = dir.path() / "backup";
  WriteOptions options;
  options.place = WriteOptions::Place::create;
  ASSERT_TRUE(write_atomically(target, "first", options).has_value());
  EXPECT_EQ(read_file(target), "first");

  const auto again = write_atomically(target, "second", options);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind, IoErrorKind::changed_meanwhile);
  EXPECT_EQ(read_file(target), "first");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"backup"});
}

// The exchange for a file another program also replaces: what came out of the
// target's place is shown to the caller, who keeps the exchange or undoes it.
TEST(WriteAtomically, ExchangeKeepsOrPutsBackWhatItTookOut) {
  // keep is what keep_exchange answers; after is the target's content expected once the call
  // returns.
  struct Case {
    const char* name;
    bool keep;
    const char* after;
  };
  const Case cases[] = {
      {"the expected file", true, "ours"},
      {"another file", false, "theirs"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto target = dir.write("settings.json", "theirs");
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    WriteOptions options;
    options.place = WriteOptions::Place::exchange;
    bool same = false;
    options.keep_exchange = [&](const struct stat& former) {
      // Inode and device together identify a file, so this shows that the stat handed over
      // describes the file that stood at the target before the call.
      same = former.st_ino == before.st_ino && former.st_dev == before.st_dev;
      return c.keep;
    };
    const auto result = write_atomically(target, "ours", options);
    EXPECT_TRUE(same) << c.name;
    EXPECT_EQ(result.has_value(), c.keep) << c.name;
    if (!c.keep) {
      EXPECT_EQ(result.error().kind, IoErrorKind::changed_meanwhile) << c.name;
    }
    EXPECT_EQ(read_file(target), c.after) << c.name;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"}) << c.name;
  }
}

// The undo must not blindly put "read" back: a version renamed over the target while ours stood
// there survives, and the call still reports changed_meanwhile.
TEST(WriteAtomically, ExchangeUndoneKeepsAVersionSavedInTheWindow) {
  TempDir dir;
  const auto target = dir.write("settings.json", "read");
  WriteOptions options;
  options.place = WriteOptions::Place::exchange;
  options.keep_exchange = [&](const struct stat&) {
    // An editor saves its version over the target while ours stands there.
    dir.write("editor.tmp", "editor");
    EXPECT_EQ(::rename((dir.path() / "editor.tmp").c_str(), target.c_str()), 0);
    return false;
  };
  const auto result = write_atomically(target, "ours", options);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, IoErrorKind::changed_meanwhile);
  EXPECT_EQ(read_file(target), "editor");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

// Exchange needs an existing target, so with none it gives up before keep_exchange matters and
// leaves the folder empty.
TEST(WriteAtomically, ExchangeWithATargetThatIsGoneIsAbandoned) {
  TempDir dir;
  WriteOptions options;
  options.place = WriteOptions::Place::exchange;
  options.keep_exchange = [](const struct stat&) { return true; };
  const auto result = write_atomically(dir.path() / "settings.json", "ours", options);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, IoErrorKind::changed_meanwhile);
  EXPECT_TRUE(names_in(dir.path()).empty());
}

}  // namespace
}  // namespace quillow_server::fs
