#include "transcripts/follow.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "fake_index.hpp"
#include "testing/eventually.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "transcripts/watch_transcripts.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillow_server::transcripts::tail::LinesIndex;
using quillow_server::transcripts::tail::Tail;
using quillow_testing::FakeIndex;

using quillow_testing::eventually;

// Runs the follow task on its own runtime and blocking pool.
class FollowTask {
 public:
  // `on_change`, when given, also runs at each change, after it is counted.
  FollowTask(const fs::path& projects, std::shared_ptr<Tail> tail,
             std::function<void()> on_change = {})
      : tail_(std::move(tail)), on_change_(std::move(on_change)) {
    asio::co_spawn(io_,
                   quillow_server::transcripts::follow::follow(
                       projects, tail_,
                       [this] {
                         ++(tail_->first_read_done() ? after_read_ : changes_during_read_);
                         ++changes_;
                         if (on_change_) on_change_();
                       },
                       blocking_.get_executor()),
                   asio::detached);
    runner_ = std::thread([this] { io_.run(); });
  }
  ~FollowTask() {
    io_.stop();
    runner_.join();
    blocking_.join();
  }

  int changes() const { return changes_.load(); }
  // The changes announced while the first read had not ended, and after.
  int changes_during_read() const { return changes_during_read_.load(); }
  int changes_after_read() const { return after_read_.load(); }

 private:
  std::shared_ptr<Tail> tail_;
  std::function<void()> on_change_;
  std::atomic<int> changes_{0};
  std::atomic<int> changes_during_read_{0};
  std::atomic<int> after_read_{0};
  asio::thread_pool blocking_{2};
  asio::io_context io_;
  std::thread runner_;
};

class FollowTest : public ::testing::Test {
 protected:
  quillow_testing::TempDir dir_;
  const fs::path projects_ = dir_.path() / "projects";
  std::shared_ptr<FakeIndex> index_ = std::make_shared<FakeIndex>(true);
  std::shared_ptr<Tail> tail_ =
      std::make_shared<Tail>(projects_, std::vector<std::shared_ptr<LinesIndex>>{index_});
};

TEST_F(FollowTest, ReadsEverythingThenFollowsNewLines) {
  dir_.write("projects/p/old.jsonl", "{\"old\":1}\n");
  quillow_testing::LogCapture log;
  FollowTask task(projects_, tail_);
  ASSERT_TRUE(eventually([&] { return tail_->first_read_done() && task.changes() >= 2; }));
  ASSERT_EQ(index_->take().size(), 1u);

  const int before = task.changes();
  const fs::path fresh = dir_.write("projects/q/new.jsonl", "{\"new\":1}\n");
  ASSERT_TRUE(eventually([&] { return task.changes() > before; }));
  ASSERT_TRUE(eventually([&] {
    for (const auto& read : index_->reads()) {
      if (read.start.path == fresh && read.runs == std::vector<std::string>{"{\"new\":1}\n"})
        return true;
    }
    return false;
  }));
  for (const auto& message : log.messages())
    ADD_FAILURE() << message;
}

// Claude Code makes its projects folder on its first run, which often comes
// after ours: the folder is followed from the moment it appears.
TEST_F(FollowTest, MissingProjectsFolderIsWarnedAboutAndFollowedOnceItAppears) {
  quillow_testing::LogCapture log;
  FollowTask task(projects_, tail_);
  ASSERT_TRUE(eventually([&] { return tail_->first_read_done() && task.changes() >= 2; }));
  ASSERT_TRUE(eventually([&] { return !log.messages().empty(); }));
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"not watched, it does not exist: " + projects_.string()});

  const int before = task.changes();
  const fs::path first = dir_.write("projects/p/first.jsonl", "{\"first\":1}\n");
  ASSERT_TRUE(eventually([&] { return task.changes() > before; }));
  const auto read_whole = [&](const fs::path& path, const std::string& text) {
    return eventually([&] {
      for (const auto& read : index_->reads()) {
        if (read.start.path == path && read.runs == std::vector<std::string>{text}) return true;
      }
      return false;
    });
  };
  EXPECT_TRUE(read_whole(first, "{\"first\":1}\n"));
  const fs::path later = dir_.write("projects/q/later.jsonl", "{\"later\":1}\n");
  EXPECT_TRUE(read_whole(later, "{\"later\":1}\n"));
}

TEST_F(FollowTest, TicksEverySecondWhileTheFirstReadRuns) {
  dir_.write("projects/a.jsonl", "{}\n");
  std::atomic<bool> release{false};
  index_->on_reader = [&] {
    while (!release.load())
      std::this_thread::sleep_for(5ms);
  };
  // The read is let go right at the second tick (at once, then after 1 s), so
  // its end comes well before the next tick is due.
  std::atomic<int> ticks{0};
  FollowTask task(projects_, tail_, [&] {
    if (++ticks == 2) release = true;
  });
  ASSERT_TRUE(eventually([&] { return task.changes_after_read() >= 1; }));  // the read's end
  EXPECT_GE(task.changes_during_read(), 2);
  EXPECT_TRUE(tail_->first_read_done());
}

TEST_F(FollowTest, FailedFirstReadIsLoggedAndNothingIsWatched) {
  dir_.write("projects/a.jsonl", "{}\n");
  index_->on_reader = [] { throw std::runtime_error("index broke"); };
  quillow_testing::LogCapture log;
  FollowTask task(projects_, tail_);
  ASSERT_TRUE(eventually([&] { return !log.messages().empty(); }));
  EXPECT_EQ(log.messages(), std::vector<std::string>{"transcripts not read: index broke"});
  EXPECT_GE(task.changes(), 2);  // the first tick, and the call after the worker

  // The watcher went away with the failed worker: a new transcript is not read
  // (reading it would find the batch lock poisoned and end the process).
  index_->on_reader = nullptr;
  dir_.write("projects/b.jsonl", "{}\n");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(index_->reads().empty());
}

}  // namespace
