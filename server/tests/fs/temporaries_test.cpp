// Clearing away the temporary files a killed writer left: only ours, only
// stale ones, never one a live writer still holds.

#include "fs/temporaries.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fs/fd.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_server::fs {
namespace {

namespace stdfs = std::filesystem;
using quillow_testing::TempDir;

std::vector<std::string> names_in(const stdfs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// Sets the entry's modification time `seconds` back (links not followed).
void age(const stdfs::path& path, int seconds) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(TemporaryName, IsExactlyThePrefixAndSixLettersOrDigits) {
  const std::pair<const char*, bool> cases[] = {
      {".tmpAb12Cd", true},   {".tmp000000", true},  {".tmpAb12C", false},
      {".tmpAb12Cde", false}, {".tmpAb-2Cd", false}, {"tmpAb12Cdx", false},
      {"x.tmpAb12C", false},  {".TMPAb12Cd", false}, {"seen.json", false},
  };
  for (const auto& [name, ours] : cases)
    EXPECT_EQ(is_temporary_name(name), ours) << name;
}

TEST(RemoveStaleTemporaries, RemovesOnlyOldUnlockedRegularFilesOfOurName) {
  TempDir dir;
  const auto folder = dir.path();
  const auto old = [&](const std::string& name) {
    const auto path = dir.write(name, "a copy of the settings");
    age(path, 120);
    return path;
  };
  old(".tmpStale1");
  old(".tmpStale2");
  dir.write(".tmpYoung1", "being written");  // changed just now
  old(".tmpLocked");
  old("seen.json");
  old(".tmpNotOurs1");  // seven characters after the prefix
  stdfs::create_directory(folder / ".tmpFolder");
  age(folder / ".tmpFolder", 120);
  stdfs::create_symlink(folder / "seen.json", folder / ".tmpLinked");
  age(folder / ".tmpLinked", 120);

  // A live writer that has been slow for minutes still holds its lock.
  const Fd live(::open((folder / ".tmpLocked").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(live);
  ASSERT_EQ(::flock(live.get(), LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ(remove_stale_temporaries(folder), 2u);
  EXPECT_EQ(names_in(folder),
            (std::vector<std::string>{".tmpFolder", ".tmpLinked", ".tmpLocked", ".tmpNotOurs1",
                                      ".tmpYoung1", "seen.json"}));
  EXPECT_EQ(remove_stale_temporaries(folder / "missing"), 0u);
}

TEST(RemoveStaleTemporaries, OnceSweepsAFolderOnlyTheFirstTime) {
  TempDir dir;
  age(dir.write(".tmpFirst1", "x"), 120);
  remove_stale_temporaries_once(dir.path());
  EXPECT_TRUE(names_in(dir.path()).empty());
  age(dir.write(".tmpLater1", "x"), 120);
  remove_stale_temporaries_once(dir.path());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{".tmpLater1"});
}

}  // namespace
}  // namespace quillow_server::fs
