#include "watch/watch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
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

bool is_jsonl(const fs::path& p) {
  return p.extension() == ".jsonl";
}

// ---- the batch rule ----

TEST(ToReport, AcceptedPathsInComponentOrderWithoutDuplicates) {
  const Batch batch = std::vector<Event>{
      {{"/x/a.jsonl"}, false},
      {{"/x/notes.txt", "/x/a/b.jsonl"}, false},
      {{"/x/a.jsonl"}, false},
  };
  EXPECT_EQ(to_report(batch, is_jsonl), (Paths{"/x/a/b.jsonl", "/x/a.jsonl"}));
}

TEST(ToReport, NothingAcceptedMeansNoCall) {
  const Batch batch = std::vector<Event>{{{"/x/a.txt", "/x/b"}, false}};
  EXPECT_EQ(to_report(batch, is_jsonl), std::nullopt);
}

TEST(ToReport, LostEventsMeanEverythingChanged) {
  struct Case {
    const char* name;
    Batch batch;
    const char* warning;
  };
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
  EXPECT_LT(compare_paths("/x/a/b.jsonl", "/x/a.jsonl"), 0);
  EXPECT_LT(compare_paths("/x/a", "/x/a/b"), 0);
  EXPECT_EQ(compare_paths("/x/a", "/x/a"), 0);
  EXPECT_GT(compare_paths("/x/\xc3\xa9", "/x/z"), 0);  // bytes compare unsigned
}

// ---- real folders ----

void append(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << text;
}

// Collects the batches a watcher delivers.
class Batches {
 public:
  quillow_server::watch::Handler handler() {
    return [this](Paths paths) {
      std::lock_guard lock(mutex_);
      batches_.push_back(std::move(paths));
      arrived_.notify_all();
    };
  }

  // Waits until some delivered batch holds `path` (or, for an empty `path`,
  // until an "everything changed" batch came). Forgets the batches seen.
  bool wait_for(const fs::path& path, std::chrono::milliseconds timeout = 3s) {
    std::unique_lock lock(mutex_);
    const bool seen = arrived_.wait_for(lock, timeout, [&] {
      return std::any_of(batches_.begin(), batches_.end(), [&](const Paths& b) {
        return path.empty() ? b.empty() : std::find(b.begin(), b.end(), path) != b.end();
      });
    });
    batches_.clear();
    return seen;
  }

  std::vector<Paths> taken() {
    std::lock_guard lock(mutex_);
    return std::exchange(batches_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Paths> batches_;
};

class WatchFolder : public ::testing::Test {
 protected:
  quillow_server::watch::Watcher start(const fs::path& path, bool recursive = true) {
    auto watcher =
        quillow_server::watch::watch({{path, recursive}}, 30ms, is_jsonl, batches_.handler());
    EXPECT_TRUE(watcher.has_value());
    return std::move(*watcher);
  }

  quillow_testing::TempDir dir_;
  Batches batches_;
};

TEST_F(WatchFolder, MissingPathWarnsAndWatchesNothing) {
  quillow_testing::LogCapture log;
  const fs::path missing = dir_.path() / "missing";
  auto watcher = start(missing);
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"not watched, it does not exist: " + missing.string()});
  dir_.write("missing/a.jsonl", "{}\n");  // created later: still not watched
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(batches_.taken().empty());
}

TEST_F(WatchFolder, CreationAndAppendAreReportedUnrelatedFilesAreNot) {
  auto watcher = start(dir_.path());
  const fs::path file = dir_.write("a.jsonl", "{}\n");
  dir_.write("notes.txt", "x");
  ASSERT_TRUE(batches_.wait_for(file));
  append(file, "{}\n");
  ASSERT_TRUE(batches_.wait_for(file));
  dir_.write("other.txt", "y");
  std::this_thread::sleep_for(120ms);
  for (const auto& batch : batches_.taken()) {
    EXPECT_EQ(std::count(batch.begin(), batch.end(), dir_.path() / "other.txt"), 0);
  }
}

TEST_F(WatchFolder, RenameNamesTheOldAndTheNewPathInOneBatch) {
  const fs::path old_path = dir_.write("a.jsonl", "{}\n");
  auto watcher = start(dir_.path());
  const fs::path new_path = dir_.path() / "b.jsonl";
  fs::rename(old_path, new_path);
  std::this_thread::sleep_for(150ms);
  const auto batches = batches_.taken();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0], (Paths{old_path, new_path}));
}

TEST_F(WatchFolder, NewNestedFolderIsWatchedAndItsFilesReported) {
  auto watcher = start(dir_.path());
  // Made elsewhere and moved in whole, so the file exists before any watch
  // could see it being written.
  quillow_testing::TempDir elsewhere;
  elsewhere.write("project/deep/s.jsonl", "{}\n");
  fs::rename(elsewhere.path() / "project", dir_.path() / "project");
  const fs::path file = dir_.path() / "project" / "deep" / "s.jsonl";
  ASSERT_TRUE(batches_.wait_for(file));

  fs::create_directories(dir_.path() / "fresh" / "sub");
  const fs::path fresh = dir_.write("fresh/sub/t.jsonl", "{}\n");
  ASSERT_TRUE(batches_.wait_for(fresh));
  append(file, "{}\n");
  ASSERT_TRUE(batches_.wait_for(file));
  append(fresh, "{}\n");
  ASSERT_TRUE(batches_.wait_for(fresh));
}

TEST_F(WatchFolder, RootDeletedAndCreatedAgainIsWatchedAgain) {
  const fs::path root = dir_.path() / "projects";
  fs::create_directories(root / "p");
  auto watcher = start(root);
  fs::remove_all(root);
  std::this_thread::sleep_for(100ms);
  (void)batches_.taken();

  const fs::path file = dir_.write("projects/p/a.jsonl", "{}\n");
  ASSERT_TRUE(batches_.wait_for(file));
  append(file, "{}\n");
  ASSERT_TRUE(batches_.wait_for(file));
}

TEST_F(WatchFolder, PathsAreSpelledFromTheRootAsGiven) {
  fs::create_directories(dir_.path() / "p");
  const fs::path spelled = dir_.path() / "p" / ".." / "p";
  auto watcher = start(spelled);
  dir_.write("p/a.jsonl", "{}\n");
  ASSERT_TRUE(batches_.wait_for(spelled / "a.jsonl"));
}

TEST_F(WatchFolder, NotRecursiveSeesDirectEntriesOnly) {
  fs::create_directories(dir_.path() / "sub");
  auto watcher = start(dir_.path(), false);
  const fs::path nested = dir_.write("sub/deep.jsonl", "{}\n");
  // The temporary-file-then-rename way of replacing a file.
  const fs::path temporary = dir_.write(".tmpA1b2C3", "{}\n");
  const fs::path direct = dir_.path() / "direct.jsonl";
  fs::rename(temporary, direct);
  std::this_thread::sleep_for(200ms);
  Paths reported;
  for (const auto& batch : batches_.taken())
    reported.insert(reported.end(), batch.begin(), batch.end());
  EXPECT_EQ(std::count(reported.begin(), reported.end(), direct), 1);
  EXPECT_EQ(std::count(reported.begin(), reported.end(), nested), 0);
}

TEST_F(WatchFolder, LinkLoopEndsAndKeepsTheFirstSpelling) {
  fs::create_directories(dir_.path() / "p");
  fs::create_directory_symlink(dir_.path(), dir_.path() / "p" / "loop");
  auto watcher = start(dir_.path());
  const fs::path file = dir_.write("p/a.jsonl", "{}\n");
  ASSERT_TRUE(batches_.wait_for(file));
}

TEST_F(WatchFolder, ChangesThatNeverPauseAreDeliveredWithinTheMaxWait) {
  const fs::path file = dir_.write("busy.jsonl", "");
  // A debounce longer than the appends last, so only the max wait can deliver.
  auto watcher =
      quillow_server::watch::watch({{dir_.path(), true}}, 2s, is_jsonl, batches_.handler());
  ASSERT_TRUE(watcher.has_value());
  const auto started = std::chrono::steady_clock::now();
  bool delivered_while_busy = false;
  while (std::chrono::steady_clock::now() - started < 1900ms) {
    append(file, "{}\n");
    std::this_thread::sleep_for(20ms);
    if (!batches_.taken().empty()) {
      delivered_while_busy = true;
      break;
    }
  }
  EXPECT_TRUE(delivered_while_busy);
}

TEST_F(WatchFolder, BurstWithinTheDebounceIsOneCall) {
  const fs::path file = dir_.write("a.jsonl", "");
  auto watcher =
      quillow_server::watch::watch({{dir_.path(), true}}, 300ms, is_jsonl, batches_.handler());
  ASSERT_TRUE(watcher.has_value());
  for (int i = 0; i < 5; ++i) {
    append(file, "{}\n");
  }
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(batches_.taken(), std::vector<Paths>{Paths{file}});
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
                                                if (running.fetch_add(1) != 0) ++overlapped;
                                                if (first.exchange(false)) {
                                                  entered.set_value();
                                                  released.wait();
                                                }
                                                handler(std::move(paths));
                                                running.fetch_sub(1);
                                              });
  ASSERT_TRUE(watcher.has_value());
  const fs::path a = dir_.write("a.jsonl", "{}\n");
  ASSERT_EQ(entered.get_future().wait_for(3s), std::future_status::ready);
  // Written while the handler runs: delivered after it returned, on its own.
  const fs::path b = dir_.write("b.jsonl", "{}\n");
  std::this_thread::sleep_for(150ms);
  release.set_value();
  ASSERT_TRUE(batches_.wait_for(b));
  EXPECT_EQ(overlapped.load(), 0);
}

TEST_F(WatchFolder, StoppedWatcherDeliversNothing) {
  { auto watcher = start(dir_.path()); }
  dir_.write("a.jsonl", "{}\n");
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(batches_.taken().empty());
}

}  // namespace
