/*
 * Tests of SessionStarts, which holds pending session starts with the instant each was recorded
 * and hands them out once a known-sessions map lists them. record accepts only a "SessionStart"
 * event with source startup and an id of at most 256 bytes. take_found drops starts that are 120 s
 * old or older, and returns and removes the listed ones as the map's values. The store holds at
 * most max_pending starts and drops the oldest to make room. Instants are passed in explicitly
 * from a fixed origin, so every age is exact.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "session_starts/session_starts.hpp"

namespace quillow_server::session_starts {
namespace {

using hook_input::HookInput;
using hook_input::HookSource;
using std::chrono::seconds;

// Builds a hook input from a session id, an event name and a source, with the last two fields
// empty. The defaults give a fresh startup.
HookInput start(std::string session, std::optional<HookSource> source = HookSource::startup,
                std::string name = "SessionStart") {
  return HookInput{std::move(session), std::move(name), source, std::nullopt, std::nullopt};
}

// An injected clock: a fixed origin far from the steady clock's epoch.
const SessionStarts::Clock::time_point t0 = SessionStarts::Clock::time_point(seconds(1'000'000));

TEST(SessionStarts, OnlyAFreshStartupIsRecorded) {
  struct Case {
    const char* name;
    HookInput input;
    bool expected;
  };
  // Each case gets its own store in the loop, so an accepted start cannot affect a later case.
  const Case cases[] = {
      {"startup", start("a"), true},
      {"resume", start("b", HookSource::resume), false},
      {"clear", start("c", HookSource::clear), false},
      {"compact", start("d", HookSource::compact), false},
      {"another string", start("e", HookSource::other), false},
      {"no source", start("f", std::nullopt), false},
      {"another event", start("g", HookSource::startup, "Stop"), false},
      {"lower case name", start("h", HookSource::startup, "sessionstart"), false},
      {"id too long", start(std::string(257, 'x')), false},
      {"id of 256 bytes", start(std::string(256, 'x')), true},
  };
  for (const Case& c : cases) {
    SessionStarts starts;
    EXPECT_EQ(starts.record(c.input, t0), c.expected) << c.name;
    // is_waiting agrees with record's result, so a refused input stores nothing.
    EXPECT_EQ(starts.is_waiting(), c.expected) << c.name;
  }
}

TEST(SessionStarts, TakeFoundFollowsTheClock) {
  using Known = std::unordered_map<std::string, std::string>;
  SessionStarts starts;
  starts.record(start("known"), t0 - seconds(1000));
  starts.record(start("young"), t0);
  starts.record(start("old"), t0 - seconds(1));
  starts.record(start("future"), t0 + seconds(500));

  // At t0 + 119 s: "old" is 120 s old and dropped, "young" (119 s) stays, the
  // start in the future counts as no age; "known" is taken despite its age.
  const auto now = t0 + seconds(119);
  // "stranger" is listed but was never recorded, so it yields nothing. Only recorded starts
  // produce values.
  EXPECT_EQ(starts.take_found(now, Known{{"known", "local_k"}, {"stranger", "local_s"}}),
            std::vector<std::string>{"local_k"});
  // "old" gives nothing even though it is now listed: at 120 s it has reached the limit, while 119
  // s does not.
  EXPECT_EQ(starts.take_found(now, Known{{"old", "local_o"}}), std::vector<std::string>{});
  auto found = starts.take_found(now, Known{{"young", "local_y"}, {"future", "local_f"}});
  // The values come back in no fixed order, so they are sorted before comparing.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"local_f", "local_y"}));
  // Every start was either taken or dropped as expired, so nothing is left waiting.
  EXPECT_FALSE(starts.is_waiting());
}

TEST(SessionStarts, AnEmptyKnownMapOnlyDropsExpiredStarts) {
  using Known = std::unordered_map<std::string, std::string>;
  SessionStarts starts;
  starts.record(start("a"), t0);
  starts.record(start("a"), t0 + seconds(100));  // a second start replaces the instant
  // Ages count from the replacing instant, t0 + 100. At t0 + 150 the age is 50 s and the start is
  // kept; from t0 it would have been 150 s and dropped.
  EXPECT_EQ(starts.take_found(t0 + seconds(150), Known{}), std::vector<std::string>{});
  EXPECT_TRUE(starts.is_waiting());
  // At t0 + 220 the age is 120 s, which reaches the limit, so the start is dropped and nothing is
  // returned.
  EXPECT_EQ(starts.take_found(t0 + seconds(220), Known{}), std::vector<std::string>{});
  EXPECT_FALSE(starts.is_waiting());
}

TEST(SessionStarts, HoldsAtMostTheBoundDroppingTheOldestStart) {
  using Known = std::unordered_map<std::string, std::string>;
  SessionStarts starts;
  // The loop records max_pending + 1 starts, one more than the bound, all at the same instant.
  for (std::size_t i = 0; i <= SessionStarts::max_pending; ++i) {
    starts.record(start("s" + std::to_string(i)), t0);
  }
  const auto found =
      starts.take_found(t0, Known{{"s0", "first"},
                                  {"s1", "second"},
                                  {"s" + std::to_string(SessionStarts::max_pending), "last"}});
  std::vector<std::string> sorted = found;
  std::sort(sorted.begin(), sorted.end());
  // "s0", the first one recorded, was dropped to make room, so it is missing even though the map
  // lists it. With all instants equal, "oldest" means the earliest recorded.
  EXPECT_EQ(sorted, (std::vector<std::string>{"last", "second"}));
}

}  // namespace
}  // namespace quillow_server::session_starts
