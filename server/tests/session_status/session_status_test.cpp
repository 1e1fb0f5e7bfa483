/*
 * Tests of SessionStatuses, which turns hook event names into a status for each session, keeps the
 * latest status per session id, and reports a status only when it differs from the stored one.
 * by_session translates stored statuses to desktop ids through a given map. The store refuses ids
 * longer than 256 bytes. It holds at most max_sessions sessions and forgets the least recently
 * touched one when a new session arrives while it is full.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "session_status/session_status.hpp"

namespace quillow_server::session_status {
namespace {

using contract::SessionStatus;
using hook_input::HookInput;

// Builds a hook input with only a session id and an event name; source and prompt fields are
// empty.
HookInput event(std::string session, std::string name) {
  return HookInput{std::move(session), std::move(name), std::nullopt, std::nullopt, std::nullopt};
}

TEST(SessionStatuses, EachEventNameGivesItsStatusOnlyWhenItChanges) {
  struct Step {
    const char* session;
    const char* event;
    std::optional<SessionStatus> expected;
  };
  // All steps run in order on one shared store, so each expected value depends on what earlier
  // steps stored for the same session.
  const Step steps[] = {
      {"a", "UserPromptSubmit", SessionStatus::running},
      {"a", "PreToolUse", std::nullopt},  // still running
      {"a", "PostToolUse", std::nullopt},
      {"a", "PermissionRequest", SessionStatus::waiting},
      {"a", "Notification", std::nullopt},
      {"a", "PreToolUse", SessionStatus::running},
      {"a", "Stop", SessionStatus::idle},
      {"a", "Stop", std::nullopt},
      {"a", "SessionEnd", std::nullopt},
      {"b", "Notification", SessionStatus::waiting},  // another session is apart
      {"a", "stop", std::nullopt},                    // names are case-sensitive
      {"a", "SessionStart", std::nullopt},
      {"a", "Unknown", std::nullopt},
      {"c", "stop", std::nullopt},  // stores nothing: the next real event is new
      {"c", "Stop", SessionStatus::idle},
  };
  SessionStatuses statuses;
  for (const Step& s : steps) {
    // record returns the new status only on a change. It returns nullopt when the status is
    // unchanged or when the name gives no status.
    EXPECT_EQ(statuses.record(event(s.session, s.event)), s.expected)
        << s.session << " " << s.event;
  }
}

TEST(SessionStatuses, BySessionMapsStoredStatusesToDesktopIds) {
  SessionStatuses statuses;
  statuses.record(event("cli-1", "Stop"));
  statuses.record(event("cli-2", "PreToolUse"));
  statuses.record(event("cli-3", "Notification"));
  // SessionStart gives no status, so cli-4 is absent from the result even though the map lists it.
  statuses.record(event("cli-4", "SessionStart"));

  const std::unordered_map<std::string, std::string> ids{
      {"cli-1", "local_1"}, {"cli-2", "local_2"}, {"cli-4", "local_4"}, {"cli-9", "local_9"}};
  // Only sessions present both in the store and in the map appear: cli-3 has no desktop id and
  // cli-9 has no stored status.
  const auto got = statuses.by_session(ids);
  const std::map<std::string, SessionStatus> sorted(got.begin(), got.end());
  const std::map<std::string, SessionStatus> expected{{"local_1", SessionStatus::idle},
                                                      {"local_2", SessionStatus::running}};
  EXPECT_EQ(sorted, expected);
}

TEST(SessionStatuses, RefusesLongIdsAndForgetsTheLeastRecentSessionWhenFull) {
  SessionStatuses statuses;
  // The 257-byte id is refused with nullopt, while the 256-byte one below is accepted as a new
  // session.
  EXPECT_EQ(statuses.record(event(std::string(257, 'x'), "Stop")), std::nullopt);
  EXPECT_EQ(statuses.record(event(std::string(256, 'x'), "Stop")), SessionStatus::idle);

  // "keep" is touched after the others, so it outlives the oldest when full.
  statuses.record(event("keep", "Stop"));
  // The loop starts at 2 because the long id and "keep" already fill two slots, so afterwards the
  // store holds exactly max_sessions sessions.
  for (std::size_t i = 2; i < SessionStatuses::max_sessions; ++i) {
    statuses.record(event("s" + std::to_string(i), "Stop"));
  }
  statuses.record(event("keep", "Stop"));  // no change, but touched
  // "newcomer" is one over the bound and evicts the least recently touched session. That is the
  // 256-byte id, since "keep" was touched again just before.
  statuses.record(event("newcomer", "Stop"));

  const std::unordered_map<std::string, std::string> ids{
      {std::string(256, 'x'), "long"}, {"keep", "keep"}, {"newcomer", "newcomer"}};
  const auto got = statuses.by_session(ids);
  EXPECT_FALSE(got.contains("long"));  // the least recently touched went first
  EXPECT_TRUE(got.contains("keep"));
  EXPECT_TRUE(got.contains("newcomer"));
  // The first session came back as new: it had been forgotten.
  EXPECT_EQ(statuses.record(event(std::string(256, 'x'), "Stop")), SessionStatus::idle);
}

}  // namespace
}  // namespace quillow_server::session_status
