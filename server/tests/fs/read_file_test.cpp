// Whole-file reads of files that other programs write: only regular files,
// never blocking on a FIFO, never reading a device without end.

#include "fs/read_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"

namespace quillow_server::fs {
namespace {

namespace stdfs = std::filesystem;
using quillow_testing::TempDir;

constexpr std::size_t kCap = 16;

TEST(ReadFile, ReadsRegularFilesAndRefusesEverythingElse) {
  struct Case {
    const char* name;
    // Makes the entry at the path; returns false when this machine cannot.
    std::function<bool(const TempDir&, const stdfs::path&)> make;
    IoErrorKind kind;
    std::string message;  // empty: the read succeeds with "text"
  };
  const auto file = [](std::string content) {
    return [content](const TempDir& dir, const stdfs::path& at) {
      dir.write(at.filename(), content);
      return true;
    };
  };
  const Case cases[] = {
      {"a regular file", file("text"), IoErrorKind::other, ""},
      {"a link to one",
       [](const TempDir& dir, const stdfs::path& at) {
         dir.write("real", "text");
         stdfs::create_symlink(dir.path() / "real", at);
         return true;
       },
       IoErrorKind::other, ""},
      {"nothing", [](const TempDir&, const stdfs::path&) { return true; }, IoErrorKind::not_found,
       "No such file or directory (os error 2)"},
      {"a folder",
       [](const TempDir&, const stdfs::path& at) { return stdfs::create_directory(at); },
       IoErrorKind::other, "Is a directory (os error 21)"},
      // Nobody ever writes into it: a blocking open would wait forever.
      {"a FIFO",
       [](const TempDir&, const stdfs::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; },
       IoErrorKind::other, "not a regular file"},
      // Endless zero bytes: a plain read would fill memory.
      {"a link to /dev/zero",
       [](const TempDir&, const stdfs::path& at) {
         stdfs::create_symlink("/dev/zero", at);
         return stdfs::exists("/dev/zero");
       },
       IoErrorKind::other, "not a regular file"},
      {"one byte over the cap", file(std::string(kCap + 1, 'x')), IoErrorKind::other,
       "file larger than 16 bytes"},
      {"bytes that are not UTF-8", file("\xC3\x28"), IoErrorKind::invalid_data,
       "stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const stdfs::path at = dir.path() / "settings.json";
    if (!c.make(dir, at)) {
      ADD_FAILURE() << "cannot make " << c.name;
      continue;
    }
    const auto read = read_file(at, kCap);
    if (c.message.empty()) {
      ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error().message;
      EXPECT_EQ(read->text, "text") << c.name;
      EXPECT_TRUE(S_ISREG(read->metadata.st_mode)) << c.name;
      continue;
    }
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_EQ(read.error().kind, c.kind) << c.name;
    EXPECT_EQ(read.error().message, c.message) << c.name;
  }
}

TEST(ReadFile, TheCapCountsBytesReadNotOnlyTheSizeGiven) {
  TempDir dir;
  // Exactly at the cap reads; files whose size the system reports as 0 (as
  // /proc does) are still cut at the cap by what the reads give.
  const auto at_cap = dir.write("at-cap", std::string(kCap, 'x'));
  ASSERT_TRUE(read_file(at_cap, kCap).has_value());
  EXPECT_EQ(read_file(at_cap, kCap)->text.size(), kCap);
  const auto proc = read_file("/proc/self/status", kCap);
  ASSERT_FALSE(proc.has_value());
  EXPECT_EQ(proc.error().code, EFBIG);
  EXPECT_EQ(read_file("/proc/self/status", 1 << 20)->text.substr(0, 5), "Name:");
}

TEST(ReadFile, ACapOfWholeMebibytesIsNamedSo) {
  TempDir dir;
  // A sparse file: its size alone is over the cap, so nothing is read.
  const auto big = dir.path() / "big.json";
  const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(2 * mebibyte + 1)), 0);
  ::close(fd);
  const auto read = read_file(big, 2 * mebibyte);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "file larger than 2 MiB");
}

TEST(OpenRegular, GivesTheDescriptorAndItsMetadata) {
  TempDir dir;
  const auto path = dir.write("t.jsonl", "{}\n");
  auto opened = open_regular(path);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->metadata.st_size, 3);
  char bytes[8];
  EXPECT_EQ(::read(opened->fd.get(), bytes, sizeof bytes), 3);

  ASSERT_EQ(::mkfifo((dir.path() / "x.jsonl").c_str(), 0600), 0);
  const auto fifo = open_regular(dir.path() / "x.jsonl");
  ASSERT_FALSE(fifo.has_value());
  EXPECT_EQ(fifo.error().error_code(), std::errc::invalid_argument);
}

}  // namespace
}  // namespace quillow_server::fs
