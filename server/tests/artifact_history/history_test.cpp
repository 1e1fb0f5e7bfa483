// The artifact history: keys, the earliest-created file winning, in-place
// replacement, and what `keep` reports.

#include "artifact_history/store.hpp"

#include <gtest/gtest.h>

#include "contract/host.hpp"

#include <atomic>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace quillow_server::artifact_history::store {
namespace {

using event::ArtifactEvent;
using transcripts::tail::ReadStart;

contract::Timestamp ts(std::string_view text) {
  return contract::Timestamp::try_from(text).value();
}

ArtifactEvent published(std::string url, std::string_view at, std::optional<std::string> version,
                        std::string session = "s1") {
  return {ArtifactEvent::Published{std::move(url), ts(at), std::move(session), std::nullopt,
                                   std::move(version), 1}};
}

ArtifactEvent deleted(std::string url, std::string_view at) {
  return {ArtifactEvent::Deleted{std::move(url), ts(at), "s1"}};
}

const std::string A = "https://" + std::string(contract::claude_web_host) + "/artifact/a";
const std::string B = "https://" + std::string(contract::claude_web_host) + "/artifact/b";
const std::string C = "https://" + std::string(contract::claude_web_host) + "/artifact/c";

TEST(Keys, ByVersionElseTimeAndApartForDeletions) {
  EXPECT_EQ(key_of(published(A, "2026-01-01T10:00:00Z", "v1")), A + " v1");
  EXPECT_EQ(key_of(published(A, "2026-01-01T10:00:00Z", "")), A + " ");
  EXPECT_EQ(key_of(published(A, "2026-01-01T10:00:00Z", std::nullopt)),
            A + " 2026-01-01T10:00:00Z");
  EXPECT_EQ(key_of(deleted(A, "2026-01-01T10:00:00Z")), A + " delete 2026-01-01T10:00:00Z");
}

TEST(MergeEvent, TheEarliestCreatedWinsAndReplacesInPlace) {
  OrderedEvents map;
  EXPECT_TRUE(merge_event(map, published(A, "2026-01-01T10:00:00Z", "v1", "late"), 2000));
  EXPECT_TRUE(merge_event(map, published(B, "2026-01-01T10:00:00Z", "v1"), 2000));
  // Equal or later creation: the stored one stays.
  EXPECT_FALSE(merge_event(map, published(A, "2026-01-01T11:00:00Z", "v1", "same"), 2000));
  EXPECT_FALSE(merge_event(map, published(A, "2026-01-01T11:00:00Z", "v1", "later"), 3000));
  // Earlier creation replaces, keeping the key's place.
  EXPECT_TRUE(merge_event(map, published(A, "2026-01-01T09:00:00Z", "v1", "early"), 1000));
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.events()[0].session_id(), "early");
  EXPECT_EQ(map.events()[1].url(), B);
  // No creation time (0) wins over everything.
  EXPECT_TRUE(merge_event(map, published(B, "2026-01-01T10:00:00Z", "v1", "zero"), 0));
  EXPECT_EQ(map.events()[1].session_id(), "zero");
}

TEST(MergeEvent, PublicationsWithoutVersionAndDeletionsAreTimedKeys) {
  OrderedEvents map;
  EXPECT_TRUE(merge_event(map, published(A, "2026-01-01T10:00:00Z", std::nullopt), 1));
  EXPECT_TRUE(merge_event(map, published(A, "2026-01-01T10:00:01Z", std::nullopt), 1));
  EXPECT_FALSE(merge_event(map, published(A, "2026-01-01T10:00:01Z", std::nullopt), 1));
  EXPECT_TRUE(merge_event(map, deleted(A, "2026-01-01T10:00:00Z"), 1));
  EXPECT_TRUE(merge_event(map, deleted(A, "2026-01-01T10:00:01Z"), 1));
  EXPECT_EQ(map.size(), 4u);
}

// A URL keeps the number it got when first stored, through publications of
// other versions, deletions and replacements; numbers go 1, 2, … by first
// appearance, for URLs and sessions apart; a list handed out keeps the
// numbers it had.
TEST(MergeEvent, NumbersUrlsAndSessionsInTheOrderTheyWereFirstStored) {
  OrderedEvents map;
  const struct {
    ArtifactEvent event;
    double created;
  } merges[] = {
      {published(B, "2026-01-01T10:00:00Z", "v1", "s2"), 10},
      {published(A, "2026-01-01T10:00:00Z", "v1", "s1"), 10},
      {published(B, "2026-01-01T11:00:00Z", "v2", "s2"), 10},
      {deleted(C, "2026-01-01T12:00:00Z"), 10},  // session s1
      {deleted(B, "2026-01-01T12:00:00Z"), 10},
      {published(A, "2026-01-01T09:00:00Z", "v1", "s3"), 5},  // replaces A v1 in place
  };
  const auto before = [&] {
    for (std::size_t i = 0; i < 3; ++i)
      merge_event(map, merges[i].event, merges[i].created);
    return map.share();
  }();
  for (std::size_t i = 3; i < std::size(merges); ++i)
    merge_event(map, merges[i].event, merges[i].created);

  using Numbers = std::vector<std::tuple<std::string, std::uint32_t, std::string, std::uint32_t>>;
  const auto numbers = [](const std::vector<ArtifactEvent>& events) {
    Numbers out;
    for (const auto& e : events)
      out.emplace_back(e.url(), e.url_number, e.session_id(), e.session_number);
    return out;
  };
  EXPECT_EQ(numbers(*before), (Numbers{{B, 1, "s2", 1}, {A, 2, "s1", 2}, {B, 1, "s2", 1}}));
  EXPECT_EQ(
      numbers(map.events()),
      (Numbers{
          {B, 1, "s2", 1}, {A, 2, "s3", 3}, {B, 1, "s2", 1}, {C, 3, "s1", 2}, {B, 1, "s1", 2}}));
}

// The history keeps each stored event's time text in the event itself when it
// fits: what a reader gets is the timestamp's text whatever its length, also
// after an event is replaced in place by one of another time.
TEST(MergeEvent, StoredEventsGiveTheirTimeText) {
  const std::string_view times[] = {
      "2026-01-01T10:00:00Z",            // 20 bytes
      "2026-01-01T10:00:00.123Z",        // 24: the usual form
      "2026-01-01T10:00:00.123456789Z",  // longer: read where it is
  };
  for (const std::string_view at : times) {
    OrderedEvents map;
    merge_event(map, published(A, at, "v1"), 10);
    merge_event(map, deleted(B, at), 10);
    for (const ArtifactEvent& e : map.events())
      EXPECT_EQ(e.time_text(), at) << e.url();
  }
  OrderedEvents map;
  merge_event(map, published(A, "2026-01-01T10:00:00.123Z", "v1"), 10);
  merge_event(map, published(A, "2026-01-01T09:00:00Z", "v1"), 5);  // replaces it in place
  ASSERT_EQ(map.events().size(), 1u);
  EXPECT_EQ(map.events()[0].time_text(), "2026-01-01T09:00:00Z");
  // An event no history stored reads its timestamp.
  EXPECT_EQ(published(A, "2026-01-01T08:00:00Z", "v1").time_text(), "2026-01-01T08:00:00Z");
}

std::string line(std::string_view url, std::string_view version, std::string_view session) {
  return R"({"type":"user","sessionId":")" + std::string(session) +
         R"(","timestamp":"2026-01-01T10:00:00.000Z","toolUseResult":{"url":")" + std::string(url) +
         R"(","seq":1,"version":")" + std::string(version) + "\"}}\n";
}

bool read_file(ArtifactHistory& history, const std::string& run, double created) {
  auto reader = history.reader(ReadStart{"/p/x.jsonl", created, 0});
  reader->read(run);
  return std::move(*reader).keep();
}

TEST(ArtifactHistory, KeepReportsOnlyChanges) {
  ArtifactHistory history;
  const std::string run = line(A, "v1", "new") +
                          R"({"type":"assistant"})"
                          "\n" +
                          line(B, "v1", "new");
  EXPECT_TRUE(read_file(history, run, 2000));
  // The same file read again from its start: nothing changes.
  EXPECT_FALSE(read_file(history, run, 2000));
  // A file without events.
  EXPECT_FALSE(read_file(history,
                         R"({"type":"user"})"
                         "\n",
                         500));
  // An earlier-created copy of one line replaces it, in place.
  EXPECT_TRUE(read_file(history, line(B, "v1", "old"), 1000));
  const auto events = history.events();
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[0].url(), A);
  EXPECT_EQ((*events)[0].session_id(), "new");
  EXPECT_EQ((*events)[1].session_id(), "old");
}

// "url session" of each event, in order.
std::vector<std::string> summary(const std::vector<ArtifactEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events)
    out.push_back(e.url().substr(e.url().size() - 1) + " " + e.session_id());
  return out;
}

TEST(ArtifactHistory, AListHandedOutStaysAsItWasThroughLaterMerges) {
  ArtifactHistory history;
  EXPECT_TRUE(read_file(history, line(A, "v1", "new") + line(B, "v1", "new"), 2000));
  const auto first = history.events();
  // Replaced in place (an earlier-created copy) and appended, while `first` is held.
  EXPECT_TRUE(read_file(history, line(B, "v1", "old") + line(C, "v1", "old"), 1000));
  const auto second = history.events();
  EXPECT_TRUE(read_file(history, line(A, "v1", "oldest"), 500));

  EXPECT_EQ(summary(*first), (std::vector<std::string>{"a new", "b new"}));
  EXPECT_EQ(summary(*second), (std::vector<std::string>{"a new", "b old", "c old"}));
  EXPECT_EQ(summary(*history.events()), (std::vector<std::string>{"a oldest", "b old", "c old"}));
}

TEST(ArtifactHistory, WithNoListHeldAMergeChangesTheListInPlace) {
  ArtifactHistory history;
  EXPECT_TRUE(read_file(history, line(A, "v1", "new") + line(B, "v1", "new"), 2000));
  const void* const list = history.events().get();  // handed out and let go
  EXPECT_TRUE(read_file(history, line(B, "v1", "old") + line(C, "v1", "old"), 1000));
  const auto events = history.events();
  // A copy would be a new list: the old one lived until the copy was made.
  EXPECT_EQ(events.get(), list);
  EXPECT_EQ(summary(*events), (std::vector<std::string>{"a new", "b old", "c old"}));
}

TEST(ArtifactHistory, ListsReadOnOtherThreadsNeverChangeUnderTheirReaders) {
  ArtifactHistory history;
  constexpr int files = 300;
  std::atomic<bool> done = false;
  std::thread reader([&] {
    std::size_t seen = 0;
    while (!done.load()) {
      const auto events = history.events();
      const std::vector<std::string> before = summary(*events);
      EXPECT_GE(before.size(), seen);
      seen = before.size();
      std::this_thread::yield();
      EXPECT_EQ(summary(*events), before);
    }
  });
  for (int n = 0; n < files; ++n) {
    const std::string url = A + std::to_string(n);
    // Every other file replaces the previous file's event with an earlier copy.
    read_file(history, line(url, "v1", "s"), 2000 - n);
    if (n > 0) read_file(history, line(A + std::to_string(n - 1), "v1", "t"), 1000 - n);
  }
  done = true;
  reader.join();
  const auto events = history.events();
  ASSERT_EQ(events->size(), static_cast<std::size_t>(files));
  EXPECT_EQ((*events)[0].session_id(), "t");
  EXPECT_EQ((*events)[files - 1].session_id(), "s");
}

TEST(ArtifactHistory, AReaderDroppedWithoutKeepChangesNothing) {
  ArtifactHistory history;
  {
    auto reader = history.reader(ReadStart{"/p/x.jsonl", 1, 0});
    reader->read(line(A, "v1", "s"));
  }
  EXPECT_TRUE(history.events()->empty());
}

}  // namespace
}  // namespace quillow_server::artifact_history::store
