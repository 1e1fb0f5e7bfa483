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

TEST(RemoveStaleTemporaries, NowAndThenSweepsAFolderOnlyOnceInAWhile) {
  TempDir dir;
  age(dir.write(".tmpFirst1", "x"), 120);
  remove_stale_temporaries_now_and_then(dir.path());
  EXPECT_TRUE(names_in(dir.path()).empty());
  age(dir.write(".tmpLater1", "x"), 120);
  remove_stale_temporaries_now_and_then(dir.path());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{".tmpLater1"});
}

// Sets the entry's modification time to `when` (links not followed).
void set_time(const stdfs::path& path, const struct timespec& when) {
  const struct timespec times[2] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct timespec plus(const struct timespec& t, long seconds) {
  return {t.tv_sec + seconds, t.tv_nsec};
}

// Which entries a sweep takes: by name (as the folder holds), by when it was
// last changed (before this process started, or since, and how long before
// the sweep), and whether a writer still holds it.
TEST(RemoveStaleTemporaries, TakesWhatNoWriterWillFinish) {
  enum class Kind { file, folder, link };
  struct Case {
    const char* name;
    Holds holds;
    Kind kind;
    long changed;  // seconds after this process's start (negative: before it)
    long swept;    // seconds after this process's start
    bool locked;
    bool removed;
  };
  constexpr auto named = Holds::named_temporaries;
  constexpr auto only = Holds::only_temporaries;
  const Case cases[] = {
      // Left by an earlier process: removed at once, however young.
      {".tmpAb12Cd", named, Kind::file, -3600, 5, false, true},
      {".tmpAb12Cd", named, Kind::file, -1, 1, false, true},
      {".tmpAb12Cd", named, Kind::file, -1, 1, true, false},  // its writer still runs
      // Made since this process started: only once a minute untouched.
      {".tmpAb12Cd", named, Kind::file, 10, 30, false, false},
      {".tmpAb12Cd", named, Kind::file, 10, 71, false, true},
      {".tmpAb12Cd", named, Kind::file, 10, 3600, true, false},  // a slow live writer
      // Not a temporary's name, where names say what a temporary is.
      {".tmpAb12C", named, Kind::file, -3600, 5, false, false},
      {".tmpAb12Cde", named, Kind::file, -3600, 5, false, false},
      {"seen.json", named, Kind::file, -3600, 5, false, false},
      // In a folder of temporaries every file is one, whatever its name.
      {"report.pdf", only, Kind::file, -3600, 5, false, true},
      {".tmpR3port", only, Kind::file, -1, 1, false, true},
      {"report.pdf", only, Kind::file, 10, 30, false, false},
      {"report.pdf", only, Kind::file, -3600, 5, true, false},
      // Never a folder or a link.
      {".tmpAb12Cd", named, Kind::folder, -3600, 5, false, false},
      {".tmpAb12Cd", named, Kind::link, -3600, 5, false, false},
      {"report.pdf", only, Kind::folder, -3600, 5, false, false},
      {"report.pdf", only, Kind::link, -3600, 5, false, false},
  };
  const struct timespec started = process_start();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " changed " << c.changed << " swept " << c.swept
                                    << (c.locked ? " locked" : ""));
    TempDir dir;
    const auto path = dir.path() / c.name;
    const auto kept = dir.write("kept.txt", "the link's target");
    switch (c.kind) {
      case Kind::file:
        dir.write(c.name, "x");
        break;
      case Kind::folder:
        stdfs::create_directory(path);
        break;
      case Kind::link:
        stdfs::create_symlink(kept, path);
        break;
    }
    set_time(path, plus(started, c.changed));
    set_time(kept, plus(started, 10));
    Fd writer;
    if (c.locked) {
      writer = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(writer);
      ASSERT_EQ(::flock(writer.get(), LOCK_EX | LOCK_NB), 0);
    }
    const SweepTimes times{.started = started, .now = plus(started, c.swept)};
    EXPECT_EQ(remove_stale_temporaries(dir.path(), c.holds, times), c.removed ? 1u : 0u);
    EXPECT_EQ(stdfs::exists(stdfs::symlink_status(path)), !c.removed);
  }
}

}  // namespace
}  // namespace quillow_server::fs
