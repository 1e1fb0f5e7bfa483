/*
 * Tests Files, a store for attachments keyed by their content. put takes a data URL and a name,
 * strictly decodes the base64 that follows the ";base64," marker, and writes the bytes to
 * files/<lower-case SHA-256 hex of the bytes>/<name> under the folder given to open. The digest is
 * the returned id, so equal bytes share one folder whatever their name or media type, and storing
 * them again writes nothing. existing maps a stored result back to its path only while a regular
 * file is there. Bad input fails as PutError::Kind::invalid with "<name>: <reason>" before
 * anything is created, and disk failures fail as Kind::io.
 */
#include "files/files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <ostream>

#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "testing/temp_dir.hpp"

namespace quillow_server::files {
namespace {

namespace fs = std::filesystem;
using quillow_testing::read_file;
using quillow_testing::TempDir;

// The test only passes text it knows is a valid name; dereferencing assumes try_from succeeded.
contract::FileName name_of(std::string_view text) {
  return *contract::FileName::try_from(text);
}

// The attachment as a request carries it.
contract::NewFile new_file(std::string_view data, std::string_view name) {
  // NewFileData accepts data URLs whose base64 is bad, as the refusal cases show; decoding and its
  // refusal happen in put.
  return contract::NewFile{.data = *contract::NewFileData::try_from(data), .name = name_of(name)};
}

constexpr std::string_view kHelloDigest =
    "185f8db32271fe25f561a6fc938b2e264306ec304eda518007d1764826381969";  // "Hello"
// The digest of no bytes, as the Sha256 test checks; it names the folder of an empty upload.
constexpr std::string_view kEmptyDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct Decoding {
  std::string text;
  // nullopt when the text must be refused.
  std::optional<std::string> bytes;
  friend void PrintTo(const Decoding& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text);
  }
};

class Base64 : public ::testing::TestWithParam<Decoding> {};

// Accepted text uses only the standard alphabet, in full four-character groups padded with '=',
// with zero unused bits and nothing after the padding. Empty text decodes to no bytes.
TEST_P(Base64, DecodesOnlyCanonicalPaddedStandardText) {
  EXPECT_EQ(decode_base64(GetParam().text), GetParam().bytes);
}

// "SGk=" gives "Hi" and "SA==" gives "H". "SB==" is refused because its second character leaves
// bits set that no output byte uses.
INSTANTIATE_TEST_SUITE_P(
    Strict, Base64,
    ::testing::Values(Decoding{"", std::string()}, Decoding{"SGVsbG8=", "Hello"},
                      Decoding{"SGk=", "Hi"}, Decoding{"SA==", "H"},
                      Decoding{"+/+/", std::string("\xfb\xff\xbf", 3)},
                      Decoding{"SA", std::nullopt},          // padding left out
                      Decoding{"SA=", std::nullopt},         // padding cut short
                      Decoding{"SB==", std::nullopt},        // unused bits not zero
                      Decoding{"SGVs\nbG8=", std::nullopt},  // line break
                      Decoding{" SGk=", std::nullopt},       // blank
                      Decoding{"-_-_", std::nullopt},        // URL-safe alphabet
                      Decoding{"SGk=SGk=", std::nullopt},    // text after the padding
                      Decoding{"SGk", std::nullopt}));

TEST(Sha256, IsLowerCaseHex) {
  EXPECT_EQ(sha256_hex(""), kEmptyDigest);
  EXPECT_EQ(sha256_hex("Hello"), kHelloDigest);
}

TEST(Files, OpenCreatesNothing) {
  TempDir dir;
  // open only records the folder; files/ is first made by a put.
  const Files files = Files::open(dir.path());
  EXPECT_EQ(files.folder(), dir.path() / "files");
  EXPECT_FALSE(fs::exists(dir.path() / "files"));
}

TEST(Files, PutStoresTheBytesUnderTheirDigestAndName) {
  TempDir dir;
  const Files files = Files::open(dir.path());
  auto stored = files.put(new_file("data:text/plain;base64,SGVsbG8=", "hello.txt"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->id.text(), kHelloDigest);
  EXPECT_EQ(stored->name.text(), "hello.txt");
  // The path is files, then the 64-character hex digest, then the given name.
  const auto path = dir.path() / "files" / std::string(kHelloDigest) / "hello.txt";
  EXPECT_EQ(read_file(path), "Hello");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner may read or write the stored file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(files.existing(*stored), path);
}

TEST(Files, StoringAgainWritesNothing) {
  TempDir dir;
  const Files files = Files::open(dir.path());
  auto first = files.put(new_file("data:;base64,SGVsbG8=", "a.txt"));
  ASSERT_TRUE(first.has_value());
  // existing returns the path the first put wrote.
  const auto path = *files.existing(*first);
  // A changed content proves the second put did not write.
  dir.write(fs::relative(path, dir.path()), "changed from outside");
  auto second = files.put(new_file("data:;base64,SGVsbG8=", "a.txt"));
  ASSERT_TRUE(second.has_value());
  // The id comes from the bytes, so the second put reports the same id and leaves the changed file
  // alone.
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(read_file(path), "changed from outside");
}

TEST(Files, SameBytesUnderTwoNamesShareOneFolder) {
  TempDir dir;
  const Files files = Files::open(dir.path());
  ASSERT_TRUE(files.put(new_file("data:;base64,SGVsbG8=", "a.txt")).has_value());
  // The media type in the data URL has no effect on where the bytes go.
  ASSERT_TRUE(files.put(new_file("data:image/png;base64,SGVsbG8=", "b.txt")).has_value());
  const auto folder = dir.path() / "files" / std::string(kHelloDigest);
  EXPECT_TRUE(fs::is_regular_file(folder / "a.txt"));
  EXPECT_TRUE(fs::is_regular_file(folder / "b.txt"));
}

TEST(Files, EmptyDataStoresAnEmptyFile) {
  TempDir dir;
  const Files files = Files::open(dir.path());
  // Empty base64 after the marker is valid input, not a refusal.
  auto stored = files.put(new_file("data:;base64,", "empty"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->id.text(), kEmptyDigest);
  EXPECT_EQ(fs::file_size(dir.path() / "files" / std::string(kEmptyDigest) / "empty"), 0u);
}

struct Refusal {
  std::string data;
  std::string name;
  std::string text;
  friend void PrintTo(const Refusal& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text);
  }
};

class FilesRefuse : public ::testing::TestWithParam<Refusal> {};

// 128 two-byte characters make 256 bytes of UTF-8.
const std::string kLongName = [] {
  std::string name;
  for (int i = 0; i < 128; ++i)
    name += "\u00e9";
  return name;
}();

TEST_P(FilesRefuse, WithTheNameAndWriteNothing) {
  TempDir dir;
  const Files files = Files::open(dir.path());
  auto stored = files.put(new_file(GetParam().data, GetParam().name));
  ASSERT_FALSE(stored.has_value());
  // Every refusal here is invalid input, and its text starts with the name as given, even when
  // that name holds a NUL.
  EXPECT_EQ(stored.error().kind, PutError::Kind::invalid);
  EXPECT_EQ(stored.error().text, GetParam().text);
  // No files folder exists afterwards, so checking comes before any write.
  EXPECT_FALSE(fs::exists(dir.path() / "files"));
}

INSTANTIATE_TEST_SUITE_P(
    Put, FilesRefuse,
    ::testing::Values(Refusal{"data:;base64,SGk", "a.txt", "a.txt: not valid base64"},
                      Refusal{"data:;base64,SGVs\nbG8=", "a.txt", "a.txt: not valid base64"},
                      Refusal{"data:;base64,-_-_", "a.txt", "a.txt: not valid base64"},
                      // Only the text after the first marker is decoded.
                      Refusal{"data:;base64,SGk=;base64,SGk=", "a.txt", "a.txt: not valid base64"},
                      Refusal{"data:;base64,SGk=", std::string("a\0b", 3),
                              std::string("a\0b", 3) + ": not a plain file name"},
                      // 128 characters pass the name's pattern, but their 256
                      // bytes do not fit a folder entry.
                      Refusal{"data:;base64,SGk=", kLongName,
                              kLongName + ": not a plain file name"}));

// 255 bytes is accepted: 127 two-byte characters plus one ASCII letter.
TEST(Files, ANameOfExactlyTheEntryLimitInBytesIsStored) {
  TempDir dir;
  const Files files = Files::open(dir.path());
  std::string name;
  for (int i = 0; i < 127; ++i)
    name += "\u00e9";
  name += "a";  // 255 bytes
  auto stored = files.put(new_file("data:;base64,SGk=", name));
  // On failure, the io message shows why.
  ASSERT_TRUE(stored.has_value()) << stored.error().io.message;
  EXPECT_TRUE(files.existing(*stored).has_value());
}

TEST(Files, AFolderAtTheTargetIsSuccessButNotAnExistingFile) {
  TempDir dir;
  const Files files = Files::open(dir.path());
  // A folder already sits where the file would go.
  fs::create_directories(dir.path() / "files" / std::string(kHelloDigest) / "a.txt");
  auto stored = files.put(new_file("data:;base64,SGVsbG8=", "a.txt"));
  // put treats the target as already stored and succeeds, yet existing gives nothing because the
  // entry is not a regular file.
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(files.existing(*stored), std::nullopt);
}

TEST(Files, DeletedByHandIsGoneAndWrittenAgain) {
  TempDir dir;
  const Files files = Files::open(dir.path());
  auto stored = files.put(new_file("data:;base64,SGVsbG8=", "a.txt"));
  ASSERT_TRUE(stored.has_value());
  // existing checks the disk on each call, so a file removed from outside shows as gone.
  fs::remove(*files.existing(*stored));
  EXPECT_EQ(files.existing(*stored), std::nullopt);
  // With nothing at the path, a later put writes the file again.
  ASSERT_TRUE(files.put(new_file("data:;base64,SGVsbG8=", "a.txt")).has_value());
  EXPECT_TRUE(files.existing(*stored).has_value());
}

// Temporary files left by a writer killed mid-upload (stale: untouched for
// two minutes) go on the first upload of the process; a fresh one, one of
// another shape of name and anything in other folders stay.
TEST(Files, FirstUploadRemovesStaleTemporariesOfTheStore) {
  TempDir dir;
  const auto aged = [](const fs::path& path) {
    // Both access and modification times are set 120 seconds in the past.
    const struct timespec old[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0) << path;
    return path;
  };
  const std::string hello(kHelloDigest);
  // The temporaries here are ".tmp" followed by six letters or digits; ".tmp-notes" below has
  // another shape.
  const auto upload_stale = aged(dir.write("files/.tmpAb12Cd", "half an upload"));
  const auto write_stale = aged(dir.write("files/" + hello + "/.tmpXy34Zw", "half a file"));
  const auto other_stale =
      aged(dir.write("files/" + std::string(kEmptyDigest) + "/.tmpQq11Qq", ""));
  const auto fresh = dir.write("files/.tmpFr35hX", "an upload still being written");
  const auto not_ours = aged(dir.write("files/.tmp-notes", "someone's notes"));

  const Files files = Files::open(dir.path());
  // put_base64 takes the base64 text without a data URL. As this process's first upload here, it
  // runs the sweep before storing.
  ASSERT_TRUE(files.put_base64(name_of("a.txt"), "SGVsbG8=").has_value());
  EXPECT_FALSE(fs::exists(upload_stale));
  EXPECT_FALSE(fs::exists(write_stale));
  EXPECT_TRUE(fs::exists(other_stale));  // a folder nothing was written to
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(not_ours));
  EXPECT_EQ(read_file(dir.path() / "files" / hello / "a.txt"), "Hello");
}

TEST(Files, DiskFailureIsIo) {
  TempDir dir;
  // A plain file named "files" blocks the folder, so writing under it fails.
  dir.write("files", "a file where the folder belongs");
  const Files files = Files::open(dir.path());
  auto stored = files.put(new_file("data:;base64,SGVsbG8=", "a.txt"));
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error().kind, PutError::Kind::io);
  // The io message gives the system's error text and number, and the quoted full path of the file
  // that was to be written.
  EXPECT_EQ(stored.error().io.message,
            "Not a directory (os error 20) at path \"" +
                (dir.path() / "files" / kHelloDigest / "a.txt").string() + "\"");
}

}  // namespace
}  // namespace quillow_server::files
