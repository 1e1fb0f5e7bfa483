// When the debouncer lets a batch go and what the batch holds, at made-up
// times: no thread, no clock, so the timing rules are checked exactly.

#include "watch/debouncer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace quillow_server::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Paths = std::vector<fs::path>;

const Debouncer::Clock::time_point t0{};

// The events of a due batch as path lists (a rescan event as an empty list).
std::optional<std::vector<Paths>> due(Debouncer& debouncer, std::chrono::milliseconds at) {
  auto batch = debouncer.take_due(t0 + at);
  if (!batch) return std::nullopt;
  std::vector<Paths> events;
  for (auto& event : std::get<std::vector<Event>>(*batch)) {
    EXPECT_EQ(event.rescan, event.paths.empty());
    events.push_back(event.paths);
  }
  return events;
}

TEST(Debouncer, APathIsDueOnceQuietForTheDebounceTime) {
  Debouncer debouncer(300ms);
  debouncer.changed({"/db/a"}, t0);
  debouncer.changed({"/db/a"}, t0 + 100ms);
  EXPECT_EQ(due(debouncer, 399ms), std::nullopt);
  EXPECT_EQ(due(debouncer, 400ms), (std::vector<Paths>{{"/db/a"}}));
  EXPECT_EQ(due(debouncer, 2000ms), std::nullopt);  // taken out
}

// One write of a database touches several files a few milliseconds apart. A
// check that falls between their quiet ends must not split them into two
// batches (two reloads of the same write).
TEST(Debouncer, FilesOfOneWriteAreOneBatchWhateverTheCheckTimes) {
  for (const auto check : {302ms, 304ms, 305ms, 310ms}) {
    SCOPED_TRACE(check.count());
    Debouncer debouncer(300ms);
    debouncer.changed({"/db/000004.log"}, t0);
    debouncer.changed({"/db/MANIFEST-000005"}, t0 + 2ms);
    debouncer.changed({"/db/CURRENT"}, t0 + 4ms);
    debouncer.changed({"/db/000004.log"}, t0 + 5ms);
    EXPECT_EQ(due(debouncer, check),
              (std::vector<Paths>{{"/db/000004.log"}, {"/db/MANIFEST-000005"}, {"/db/CURRENT"}}));
    EXPECT_EQ(due(debouncer, check + 1000ms), std::nullopt);
  }
}

TEST(Debouncer, ChangesThatNeverPauseAreDueAfterTheLongestWait) {
  Debouncer debouncer(100ms, 1000ms);
  auto at = 0ms;
  for (; at < 1000ms; at += 20ms) {
    debouncer.changed({"/p/busy.jsonl"}, t0 + at);
    ASSERT_EQ(due(debouncer, at), std::nullopt) << at.count();
  }
  debouncer.changed({"/p/busy.jsonl"}, t0 + at);
  EXPECT_EQ(due(debouncer, at), (std::vector<Paths>{{"/p/busy.jsonl"}}));
  // The wait starts again with the next change.
  debouncer.changed({"/p/busy.jsonl"}, t0 + at + 20ms);
  EXPECT_EQ(due(debouncer, at + 40ms), std::nullopt);
}

TEST(Debouncer, ARenameStaysOneEventBesideChangesOfItsPaths) {
  Debouncer debouncer(30ms);
  debouncer.changed({"/p/.tmp1", "/p/a.jsonl"}, t0);
  debouncer.changed({"/p/a.jsonl"}, t0 + 1ms);
  debouncer.changed({"/p/.tmp1", "/p/a.jsonl"}, t0 + 2ms);
  EXPECT_EQ(due(debouncer, 40ms), (std::vector<Paths>{{"/p/.tmp1", "/p/a.jsonl"}, {"/p/a.jsonl"}}));
}

TEST(Debouncer, LostEventsAreDueAtOnceWithEverythingPending) {
  Debouncer debouncer(300ms);
  debouncer.changed({"/p/a"}, t0);
  debouncer.lost_events();
  EXPECT_EQ(due(debouncer, 1ms), (std::vector<Paths>{{}, {"/p/a"}}));
  EXPECT_EQ(due(debouncer, 1000ms), std::nullopt);
}

TEST(Debouncer, ErrorsGoFirstInABatchOfTheirOwn) {
  Debouncer debouncer(30ms);
  debouncer.changed({"/p/a"}, t0);
  debouncer.failed(WatchError{"poll: Interrupted", std::nullopt});
  debouncer.failed(WatchError{"inotify_add_watch: No space left on device", fs::path("/p/b")});
  auto errors = debouncer.take_due(t0);
  ASSERT_TRUE(errors.has_value());
  const auto& list = std::get<std::vector<WatchError>>(*errors);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].display(), "inotify_add_watch: No space left on device: /p/b");
  EXPECT_EQ(due(debouncer, 10ms), std::nullopt);
  EXPECT_EQ(due(debouncer, 30ms), (std::vector<Paths>{{"/p/a"}}));
}

}  // namespace
}  // namespace quillow_server::watch
