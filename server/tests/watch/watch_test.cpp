/*
 * Checks the file watcher at two levels. The first is to_report, the rule that turns one debounced
 * batch into the paths given to the handler, or into no call at all. The second is watch itself,
 * running on real temporary folders. Batches collects what a watcher delivers behind a mutex and
 * lets a test block until a batch naming a given path arrives, looking at each delivered batch
 * once, in order. To show that something was not delivered, tests either write a sentinel file and
 * wait for it, or run a second witness watcher with the same debounce and wait for the change
 * there.
 */
#include "watch/watch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>

#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "watch/path_order.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillow_server::watch::Batch;
using quillow_server::watch::Event;
using quillow_server::watch::to_report;
using quillow_server::watch::WatchError;
using Paths = std::vector<fs::path>;

// Matches the exact extension. A name like .tmpA1b2C3 has no extension as std::filesystem splits
// it, so it is never reported.
bool is_jsonl(const fs::path& p) {
  return p.extension() == ".jsonl";
}

// ---- the batch rule ----

TEST(ToReport, AcceptedPathsInComponentOrderWithoutDuplicates) {
  // Three events, one of them naming two paths; a.jsonl appears twice and notes.txt is not
  // accepted.
  const Batch batch = std::vector<Event>{
      {{"/x/a.jsonl"}, false},
      {{"/x/notes.txt", "/x/a/b.jsonl"}, false},
      {{"/x/a.jsonl"}, false},
  };
  // Each accepted path appears once, in component order: a/b.jsonl comes first because the
  // component a sorts before a.jsonl.
  EXPECT_EQ(to_report(batch, is_jsonl), (Paths{"/x/a/b.jsonl", "/x/a.jsonl"}));
}

TEST(ToReport, NothingAcceptedMeansNoCall) {
  const Batch batch = std::vector<Event>{{{"/x/a.txt", "/x/b"}, false}};
  // nullopt, unlike an empty list, tells the caller not to call the handler at all.
  EXPECT_EQ(to_report(batch, is_jsonl), std::nullopt);
}

TEST(ToReport, LostEventsMeanEverythingChanged) {
  struct Case {
    const char* name;
    Batch batch;
    const char* warning;
  };
  // A rescan event anywhere in the batch, or a batch of errors, turns the whole batch into the
  // empty everything-changed list, even when accepted paths are present. One warning is logged,
  // and its end shows the errors, if there are any.
  const Case cases[] = {
      {"rescan among events",
       std::vector<Event>{{{"/x/a.jsonl"}, false}, {{}, true}, {{"/x/b.jsonl"}, false}},
       "file watcher lost track, treating everything as changed: None"},
      {"errors",
       std::vector<WatchError>{{"inotify_add_watch: No space left on device", fs::path("/x/p")}},
       "file watcher lost track, treating everything as changed: Some([Error { message: "
       "\"inotify_add_watch: No space left on device\", path: \"/x/p\" }])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quillow_testing::LogCapture log;
    EXPECT_EQ(to_report(c.batch, is_jsonl), Paths{});
    EXPECT_EQ(log.messages(), std::vector<std::string>{c.warning});
  }
}

TEST(PathOrder, ComparesComponentByComponent) {
  using quillow_server::watch::compare_paths;
  // Component order, not string order: compared as whole strings, '.' is below '/', which would
  // put /x/a.jsonl first.
  EXPECT_LT(compare_paths("/x/a/b.jsonl", "/x/a.jsonl"), 0);
  // A path sorts before the paths below it.
  EXPECT_LT(compare_paths("/x/a", "/x/a/b"), 0);
  EXPECT_EQ(compare_paths("/x/a", "/x/a"), 0);
  EXPECT_GT(compare_paths("/x/\xc3\xa9", "/x/z"), 0);  // bytes compare unsigned
}

// ---- real folders ----

void append(const fs::path& path, const std::string& text) {
  // Appends without truncating, so the watcher sees a modification of an existing file.
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << text;
}

// Collects the batches a watcher delivers.
class Batches {
 public:
  quillow_server::watch::Handler handler() {
    // May run on a thread other than the test's; the lock and notify_all let wait_for wake as soon
    // as a batch lands.
    return [this](Paths paths) {
      std::lock_guard lock(mutex_);
      batches_.push_back(std::move(paths));
      arrived_.notify_all();
    };
  }

  // Waits until a batch delivered after the one the previous wait returned
  // holds `path` (for an empty `path`: an "everything changed" batch), and
  // returns it. The limit is generous: only a broken watcher reaches it.
  std::optional<Paths> wait_for(const fs::path& path, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    std::optional<Paths> found;
    // The predicate runs under the lock on each wake and scans only the batches from next_ on.
    arrived_.wait_for(lock, limit, [&] {
      // next_ moves past every batch it looks at, matching or not, so a later wait never returns
      // an earlier batch, and a batch passed over here is never looked at again.
      for (; next_ < batches_.size(); ++next_) {
        const Paths& b = batches_[next_];
        if (path.empty() ? b.empty() : std::find(b.begin(), b.end(), path) != b.end()) {
          // The post-increment also steps past the match itself, since the return leaves the loop
          // before the loop's own increment.
          found = batches_[next_++];
          return true;
        }
      }
      return false;
    });
    // Left empty when the limit passes with no match.
    return found;
  }
  bool arrives(const fs::path& path) { return wait_for(path).has_value(); }

  // Every batch delivered so far.
  std::vector<Paths> all() {
    std::lock_guard lock(mutex_);
    // A copy, so the caller can read it after the lock is released while deliveries go on.
    return batches_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Paths> batches_;
  std::size_t next_ = 0;
};

// Counts every occurrence of the path across all batches, so a path delivered twice counts 2.
std::size_t count_in(const std::vector<Paths>& batches, const fs::path& path) {
  std::size_t n = 0;
  for (const auto& batch : batches)
    n += static_cast<std::size_t>(std::count(batch.begin(), batch.end(), path));
  return n;
}

class WatchFolder : public ::testing::Test {
 protected:
  quillow_server::watch::Watcher start(const fs::path& path, bool recursive = true,
                                       std::chrono::milliseconds debounce = 30ms) {
    // One root, recursive by default, with a short debounce to keep tests quick; is_jsonl decides
    // which paths reach the handler.
    auto watcher =
        quillow_server::watch::watch({{path, recursive}}, debounce, is_jsonl, batches_.handler());
    EXPECT_TRUE(watcher.has_value());
    return std::move(*watcher);
  }

  // Writes a file the watcher reports and waits for its batch. A change made
  // before it is delivered before or with it, so once it is in, whatever
  // must not arrive would have.
  void sentinel(const fs::path& folder) {
    // Static, so each sentinel in the whole test run gets a new name and never matches an earlier
    // batch.
    static int written = 0;
    const fs::path file = folder / ("sentinel-" + std::to_string(++written) + ".jsonl");
    append(file, "{}\n");
    ASSERT_TRUE(batches_.arrives(file));
  }

  quillow_testing::TempDir dir_;
  Batches batches_;
};

// A path that does not exist yet (Claude Code has never run, so there is no
// projects folder) is warned about and watched from the moment it appears,
// however it comes: what is already in it is reported, and later changes too.
TEST(WatchMissing, APathIsWatchedOnceItAppears) {
  struct Case {
    const char* name;
    fs::path watched;  // below the case's folder
    bool recursive;
    fs::path file;  // below `watched`: already there when it appears
    std::function<void(const quillow_testing::TempDir&)> make;
  };
  // Each case brings the missing folder into being in a different way. The file is already inside
  // when its folder appears, so no write of it happens under a watch.
  const Case cases[] = {
      {"made with its parents at once", "home/.claude/projects", true, "p/s.jsonl",
       [](const auto& dir) { dir.write("home/.claude/projects/p/s.jsonl", "{}\n"); }},
      {"made folder by folder", "home/.claude/projects", true, "p/s.jsonl",
       [](const auto& dir) {
         for (const char* folder : {"home", "home/.claude", "home/.claude/projects"}) {
           fs::create_directory(dir.path() / folder);
         }
         dir.write("home/.claude/projects/p/s.jsonl", "{}\n");
       }},
      {"moved in whole", "home/.claude/projects", true, "p/s.jsonl",
       [](const auto& dir) {
         dir.write("elsewhere/projects/p/s.jsonl", "{}\n");
         fs::create_directories(dir.path() / "home/.claude");
         // The whole tree appears in one rename, with the file inside it.
         fs::rename(dir.path() / "elsewhere/projects", dir.path() / "home/.claude/projects");
       }},
      {"its parent made, removed and made again", "home/.claude/projects", true, "p/s.jsonl",
       [](const auto& dir) {
         fs::create_directories(dir.path() / "home/.claude");
         // The parent is gone again before projects is made below it.
         fs::remove_all(dir.path() / "home");
         dir.write("home/.claude/projects/p/s.jsonl", "{}\n");
       }},
      {"not recursive", "claude", false, "settings.jsonl",
       [](const auto& dir) { dir.write("claude/settings.jsonl", "{}\n"); }},
      // Nothing on the way can be listened at: the link's target is made
      // somewhere else altogether.
      {"below a link whose target is made later", "home/projects", true, "p/s.jsonl",
       [](const auto& dir) { dir.write("target/projects/p/s.jsonl", "{}\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quillow_testing::TempDir dir;
    // Only this case needs the link. home points at target, which does not exist yet, so the
    // watched path lies below a dangling link.
    if (std::string_view(c.name).starts_with("below a link")) {
      fs::create_directory_symlink(dir.path() / "target", dir.path() / "home");
    }
    const fs::path watched = dir.path() / c.watched;
    Batches batches;
    quillow_testing::LogCapture log;
    auto watcher =
        quillow_server::watch::watch({{watched, c.recursive}}, 30ms, is_jsonl, batches.handler());
    ASSERT_TRUE(watcher.has_value());
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"not watched, it does not exist: " + watched.string()});
    c.make(dir);
    const fs::path file = watched / c.file;
    // The file that was already inside is reported, and the append after it shows the folder is
    // now watched for changes too.
    ASSERT_TRUE(batches.arrives(file));
    append(file, "{}\n");
    ASSERT_TRUE(batches.arrives(file));
  }
}

TEST_F(WatchFolder, CreationAndAppendAreReportedUnrelatedFilesAreNot) {
  auto watcher = start(dir_.path());
  const fs::path file = dir_.write("a.jsonl", "{}\n");
  dir_.write("notes.txt", "x");
  // notes.txt, written at nearly the same moment, is filtered out by is_jsonl.
  ASSERT_TRUE(batches_.arrives(file));
  append(file, "{}\n");
  ASSERT_TRUE(batches_.arrives(file));
  dir_.write("other.txt", "y");
  // Once the sentinel has arrived, neither text file can still be on its way, so the zero counts
  // are final.
  sentinel(dir_.path());
  EXPECT_EQ(count_in(batches_.all(), dir_.path() / "notes.txt"), 0u);
  EXPECT_EQ(count_in(batches_.all(), dir_.path() / "other.txt"), 0u);
}

TEST_F(WatchFolder, RenameNamesTheOldAndTheNewPathInOneBatch) {
  const fs::path old_path = dir_.write("a.jsonl", "{}\n");
  auto watcher = start(dir_.path());
  const fs::path new_path = dir_.path() / "b.jsonl";
  fs::rename(old_path, new_path);
  // Both names in a single batch with nothing else in it: old before new, which is also their
  // component order.
  EXPECT_EQ(batches_.wait_for(new_path), (Paths{old_path, new_path}));
}

TEST_F(WatchFolder, NewNestedFolderIsWatchedAndItsFilesReported) {
  auto watcher = start(dir_.path());
  // Made elsewhere and moved in whole, so the file exists before any watch
  // could see it being written.
  quillow_testing::TempDir elsewhere;
  elsewhere.write("project/deep/s.jsonl", "{}\n");
  fs::rename(elsewhere.path() / "project", dir_.path() / "project");
  const fs::path file = dir_.path() / "project" / "deep" / "s.jsonl";
  // The file was never written under a watch, so it can only be found by looking inside the moved
  // folder.
  ASSERT_TRUE(batches_.arrives(file));

  // The folders and the file are made at once, before a watch on the new folders could be in
  // place; the file is still expected to be reported.
  fs::create_directories(dir_.path() / "fresh" / "sub");
  const fs::path fresh = dir_.write("fresh/sub/t.jsonl", "{}\n");
  ASSERT_TRUE(batches_.arrives(fresh));
  append(file, "{}\n");
  // Appends in both new trees are reported, so both were watched and not only looked through once.
  ASSERT_TRUE(batches_.arrives(file));
  append(fresh, "{}\n");
  ASSERT_TRUE(batches_.arrives(fresh));
}

TEST_F(WatchFolder, RootDeletedAndCreatedAgainIsWatchedAgain) {
  const fs::path root = dir_.path() / "projects";
  fs::create_directories(root / "p");
  auto watcher = start(root);
  // The watched root itself is removed while the watcher keeps running.
  fs::remove_all(root);

  const fs::path file = dir_.write("projects/p/a.jsonl", "{}\n");
  // The root, its folder and the file are made again together; both the file and its later append
  // are reported, so the new root is watched.
  ASSERT_TRUE(batches_.arrives(file));
  append(file, "{}\n");
  ASSERT_TRUE(batches_.arrives(file));
}

TEST_F(WatchFolder, PathsAreSpelledFromTheRootAsGiven) {
  fs::create_directories(dir_.path() / "p");
  const fs::path spelled = dir_.path() / "p" / ".." / "p";
  auto watcher = start(spelled);
  dir_.write("p/a.jsonl", "{}\n");
  // The reported path keeps the .. spelling of the root given to watch rather than a resolved one.
  ASSERT_TRUE(batches_.arrives(spelled / "a.jsonl"));
}

TEST_F(WatchFolder, NotRecursiveSeesDirectEntriesOnly) {
  fs::create_directories(dir_.path() / "sub");
  auto watcher = start(dir_.path(), false);
  // One level down, so a non-recursive watch does not report it.
  const fs::path nested = dir_.write("sub/deep.jsonl", "{}\n");
  // The temporary-file-then-rename way of replacing a file.
  const fs::path temporary = dir_.write(".tmpA1b2C3", "{}\n");
  const fs::path direct = dir_.path() / "direct.jsonl";
  fs::rename(temporary, direct);
  // The rename names .tmpA1b2C3 and direct.jsonl, and only the second one passes is_jsonl.
  ASSERT_TRUE(batches_.arrives(direct));
  sentinel(dir_.path());
  // After the sentinel, direct appears exactly once across all batches, and the nested file never
  // does.
  EXPECT_EQ(count_in(batches_.all(), direct), 1u);
  EXPECT_EQ(count_in(batches_.all(), nested), 0u);
}

TEST_F(WatchFolder, LinkLoopEndsAndKeepsTheFirstSpelling) {
  fs::create_directories(dir_.path() / "p");
  // p/loop leads back to the root, so a recursive walk could go round forever.
  fs::create_directory_symlink(dir_.path(), dir_.path() / "p" / "loop");
  auto watcher = start(dir_.path());
  const fs::path file = dir_.write("p/a.jsonl", "{}\n");
  // wait_for matches exact paths, so the file has to arrive under dir/p/a.jsonl; a spelling
  // through loop would not count.
  ASSERT_TRUE(batches_.arrives(file));
}

TEST_F(WatchFolder, ChangesThatNeverPauseAreDeliveredWithinTheMaxWait) {
  const fs::path file = dir_.write("busy.jsonl", "");
  // A debounce far longer than the appends last, so only the max wait can
  // deliver while they go on (the exact timing is the debouncer's own test).
  auto watcher = start(dir_.path(), true, 10s);
  const auto started = std::chrono::steady_clock::now();
  bool delivered_while_busy = false;
  // Appends every 20 ms for up to 9 s, never pausing for the 10 s debounce, so any delivery during
  // the loop can only come from the max wait.
  while (!delivered_while_busy && std::chrono::steady_clock::now() - started < 9s) {
    append(file, "{}\n");
    std::this_thread::sleep_for(20ms);
    delivered_while_busy = !batches_.all().empty();
  }
  EXPECT_TRUE(delivered_while_busy);
}

TEST_F(WatchFolder, BurstWithinTheDebounceIsOneCall) {
  const fs::path file = dir_.write("a.jsonl", "");
  const fs::path other = dir_.write("b.jsonl", "");
  // A 300 ms quiet time; the ten appends take far less than that, so they all fall inside one
  // window.
  auto watcher = start(dir_.path(), true, 300ms);
  for (int i = 0; i < 5; ++i) {
    append(file, "{}\n");
    append(other, "{}\n");
  }
  ASSERT_TRUE(batches_.arrives(file));
  sentinel(dir_.path());
  const auto all = batches_.all();
  // Two batches: the burst's and the sentinel's, so the burst was not split.
  ASSERT_EQ(all.size(), 2u);
  // Both files in the one batch, in path order.
  EXPECT_EQ(all.front(), (Paths{file, other}));
}

TEST_F(WatchFolder, SlowHandlerGetsOneBatchAtATime) {
  std::atomic<int> running{0};
  std::atomic<int> overlapped{0};
  std::atomic<bool> first{true};
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  auto watcher = quillow_server::watch::watch({{dir_.path(), true}}, 30ms, is_jsonl,
                                              [&, handler = batches_.handler()](Paths paths) {
                                                // fetch_add returns the old count, so a nonzero
                                                // value means another call is still inside the
                                                // handler.
                                                if (running.fetch_add(1) != 0) ++overlapped;
                                                // Only the first call blocks: it signals entered,
                                                // then waits on the shared future until release is
                                                // set.
                                                if (first.exchange(false)) {
                                                  entered.set_value();
                                                  released.wait();
                                                }
                                                handler(std::move(paths));
                                                running.fetch_sub(1);
                                              });
  ASSERT_TRUE(watcher.has_value());
  const fs::path a = dir_.write("a.jsonl", "{}\n");
  // Waits until the first batch, holding a, is inside the handler and blocked.
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
  // Written while the handler runs: delivered after it returned, on its own.
  // A second watcher with the same debounce shows when it is due.
  Batches witness;
  auto witnessing =
      quillow_server::watch::watch({{dir_.path(), true}}, 30ms, is_jsonl, witness.handler());
  ASSERT_TRUE(witnessing.has_value());
  const fs::path b = dir_.write("b.jsonl", "{}\n");
  // The witness receives b and then c while the first handler call is still blocked, so b has had
  // time to become due for the blocked watcher too.
  ASSERT_TRUE(witness.arrives(b));
  ASSERT_TRUE(witness.arrives(dir_.write("c.jsonl", "{}\n")));
  release.set_value();
  // Once released, the watcher delivers b in a later call, and overlapped staying 0 shows that no
  // two calls ran at once.
  ASSERT_TRUE(batches_.arrives(b));
  EXPECT_EQ(overlapped.load(), 0);
}

TEST_F(WatchFolder, StoppedWatcherDeliversNothing) {
  { auto watcher = start(dir_.path()); }
  // A second watcher, still running, shows when the change would be in.
  Batches witness;
  auto witnessing =
      quillow_server::watch::watch({{dir_.path(), true}}, 30ms, is_jsonl, witness.handler());
  ASSERT_TRUE(witnessing.has_value());
  const fs::path file = dir_.write("a.jsonl", "{}\n");
  // Once the witness has the file, a running watcher with the same debounce would have had it as
  // well.
  ASSERT_TRUE(witness.arrives(file));
  // The watcher destroyed at the end of its block delivered nothing, not even this change.
  EXPECT_TRUE(batches_.all().empty());
}

}  // namespace
