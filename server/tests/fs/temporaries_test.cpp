// Clearing away the temporary files a killed writer left: only ours (and the
// earlier versions' only where nobody else writes), only stale ones, never
// one a live writer still holds.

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

// Ours: ".tmp-quillow-" and six letters or digits. The earlier versions':
// ".tmp" and six, which other programs' temporary-file libraries use too.
TEST(TemporaryName, OursAndTheEarlierVersionsAreEachExactlyTheirForm) {
  struct Case {
    const char* name;
    bool ours;
    bool earlier;
  };
  const Case cases[] = {
      {".tmp-quillow-Ab12Cd", true, false},
      {".tmp-quillow-000000", true, false},
      {".tmp-quillow-Ab12C", false, false},
      {".tmp-quillow-Ab12Cde", false, false},
      {".tmp-quillow-Ab-2Cd", false, false},
      {".tmp-Quillow-Ab12Cd", false, false},
      {"x.tmp-quillow-Ab12Cd", false, false},
      {".tmpAb12Cd", false, true},
      {".tmp000000", false, true},
      {".tmpAb12C", false, false},
      {".tmpAb12Cde", false, false},
      {".tmpAb-2Cd", false, false},
      {"tmpAb12Cdx", false, false},
      {"x.tmpAb12C", false, false},
      {".TMPAb12Cd", false, false},
      {"seen.json", false, false},
  };
  for (const auto& [name, ours, earlier] : cases) {
    EXPECT_EQ(is_temporary_name(name), ours) << name;
    EXPECT_EQ(is_earlier_temporary_name(name), earlier) << name;
  }
  for (int i = 0; i < 100; ++i) {
    const std::string made = temporary_name();
    EXPECT_TRUE(is_temporary_name(made)) << made;
    // Skipped wherever names beginning ".tmp" are (a listing of board files).
    EXPECT_TRUE(made.starts_with(".tmp")) << made;
  }
}

TEST(RemoveStaleTemporaries, RemovesOnlyOldUnlockedRegularFilesOfOurName) {
  TempDir dir;
  const auto folder = dir.path();
  const auto old = [&](const std::string& name) {
    const auto path = dir.write(name, "a copy of the settings");
    age(path, 120);
    return path;
  };
  old(".tmp-quillow-Stale1");
  old(".tmp-quillow-Stale2");
  dir.write(".tmp-quillow-Young1", "being written");  // changed just now
  old(".tmp-quillow-Locked");
  old("seen.json");
  old(".tmp-quillow-NotOurs");  // seven characters after the prefix
  old(".tmpTheirs");            // another program's, in a folder shared with it
  stdfs::create_directory(folder / ".tmp-quillow-Folder");
  age(folder / ".tmp-quillow-Folder", 120);
  stdfs::create_symlink(folder / "seen.json", folder / ".tmp-quillow-Linked");
  age(folder / ".tmp-quillow-Linked", 120);

  // A live writer that has been slow for minutes still holds its lock.
  const Fd live(::open((folder / ".tmp-quillow-Locked").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(live);
  ASSERT_EQ(::flock(live.get(), LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ(remove_stale_temporaries(folder, Holds::others_files), 2u);
  EXPECT_EQ(names_in(folder),
            (std::vector<std::string>{".tmp-quillow-Folder", ".tmp-quillow-Linked",
                                      ".tmp-quillow-Locked", ".tmp-quillow-NotOurs",
                                      ".tmp-quillow-Young1", ".tmpTheirs", "seen.json"}));
  EXPECT_EQ(remove_stale_temporaries(folder / "missing", Holds::others_files), 0u);
}

TEST(RemoveStaleTemporaries, NowAndThenSweepsAFolderOnlyOnceInAWhile) {
  TempDir dir;
  age(dir.write(".tmp-quillow-First1", "x"), 120);
  remove_stale_temporaries_now_and_then(dir.path(), Holds::others_files);
  EXPECT_TRUE(names_in(dir.path()).empty());
  age(dir.write(".tmp-quillow-Later1", "x"), 120);
  remove_stale_temporaries_now_and_then(dir.path(), Holds::others_files);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{".tmp-quillow-Later1"});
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
  constexpr auto shared = Holds::others_files;
  constexpr auto own = Holds::own_names;
  constexpr auto only = Holds::only_temporaries;
  const Case cases[] = {
      // Left by an earlier process: removed at once, however young.
      {".tmp-quillow-Ab12Cd", shared, Kind::file, -3600, 5, false, true},
      {".tmp-quillow-Ab12Cd", own, Kind::file, -3600, 5, false, true},
      {".tmp-quillow-Ab12Cd", shared, Kind::file, -1, 1, false, true},
      {".tmp-quillow-Ab12Cd", shared, Kind::file, -1, 1, true, false},  // its writer still runs
      // Made since this process started: only once a minute untouched.
      {".tmp-quillow-Ab12Cd", shared, Kind::file, 10, 30, false, false},
      {".tmp-quillow-Ab12Cd", shared, Kind::file, 10, 71, false, true},
      {".tmp-quillow-Ab12Cd", shared, Kind::file, 10, 3600, true, false},  // a slow live writer
      // The earlier versions' name: a temporary only in a folder of this
      // system's own names; where other programs write it can be theirs.
      {".tmpAb12Cd", own, Kind::file, -3600, 5, false, true},
      {".tmpAb12Cd", own, Kind::file, 10, 71, false, true},
      {".tmpAb12Cd", own, Kind::file, -3600, 5, true, false},
      {".tmpAb12Cd", own, Kind::file, 10, 30, false, false},
      {".tmpAb12Cd", shared, Kind::file, -3600, 5, false, false},
      {".tmpAb12Cd", shared, Kind::file, 10, 3600, false, false},
      // Not a temporary's name, where names say what a temporary is.
      {".tmp-quillow-Ab12C", shared, Kind::file, -3600, 5, false, false},
      {".tmp-quillow-Ab12C", own, Kind::file, -3600, 5, false, false},
      {".tmpAb12C", own, Kind::file, -3600, 5, false, false},
      {".tmpAb12Cde", own, Kind::file, -3600, 5, false, false},
      {"seen.json", own, Kind::file, -3600, 5, false, false},
      {"seen.json", shared, Kind::file, -3600, 5, false, false},
      // In a folder of temporaries every file is one, whatever its name.
      {"report.pdf", only, Kind::file, -3600, 5, false, true},
      {".tmpR3port", only, Kind::file, -1, 1, false, true},
      {"report.pdf", only, Kind::file, 10, 30, false, false},
      {"report.pdf", only, Kind::file, -3600, 5, true, false},
      // Never a folder or a link.
      {".tmp-quillow-Ab12Cd", shared, Kind::folder, -3600, 5, false, false},
      {".tmp-quillow-Ab12Cd", shared, Kind::link, -3600, 5, false, false},
      {".tmpAb12Cd", own, Kind::folder, -3600, 5, false, false},
      {".tmpAb12Cd", own, Kind::link, -3600, 5, false, false},
      {"report.pdf", only, Kind::folder, -3600, 5, false, false},
      {"report.pdf", only, Kind::link, -3600, 5, false, false},
  };
  const struct timespec started = process_start();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.name << " holds " << static_cast<int>(c.holds) << " changed " << c.changed
                 << " swept " << c.swept << (c.locked ? " locked" : ""));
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
