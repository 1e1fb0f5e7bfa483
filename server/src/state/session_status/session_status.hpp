#pragma once

// The latest status of each Claude Code session, taken from the names of the
// hook events that Claude Code posts.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "contract/sessions.hpp"
#include "hook_input/hook_input.hpp"
#include "session_status/recent_map.hpp"
#include "sync/poison.hpp"

namespace quillow_server::session_status {

struct HookEvent {
  std::string_view name;
  contract::SessionStatus status;
};

// The hook events that carry a status, in the order the hooks installer
// writes them.
inline constexpr std::array<HookEvent, 7> HOOK_EVENTS{{
    {"UserPromptSubmit", contract::SessionStatus::running},
    {"PreToolUse", contract::SessionStatus::running},
    {"PostToolUse", contract::SessionStatus::running},
    {"Notification", contract::SessionStatus::waiting},
    {"PermissionRequest", contract::SessionStatus::waiting},
    {"Stop", contract::SessionStatus::idle},
    {"SessionEnd", contract::SessionStatus::idle},
}};

// The status an event name carries, compared byte for byte; none for any
// other name ("stop", "SessionStart", ...).
std::optional<contract::SessionStatus> status_of_event(std::string_view name);

// Session id -> status, behind the "statuses lock". Entries are added or
// replaced and live for the whole process, but the map holds at most
// `max_sessions` sessions (the one touched longest ago is forgotten first) and
// ignores session ids longer than `max_id_bytes`: anything on this machine can
// post to the hook endpoint.
class SessionStatuses {
 public:
  static constexpr std::size_t max_sessions = 10'000;
  static constexpr std::size_t max_id_bytes = hook_input::max_id_bytes;

  SessionStatuses() : table_("statuses lock", max_sessions) {}

  // The session's new status when this event changed it; none when the event
  // carries no status (the lock is then not taken), when the status is the
  // one already stored, or when the session id is too long. Takes the
  // statuses lock for one map operation; never blocks otherwise.
  std::optional<contract::SessionStatus> record(const hook_input::HookInput& input);

  // For every stored Claude Code session that `ids` names, the status under
  // `ids`' value (a Claude Desktop session id). Sessions `ids` does not name
  // are left out. When several stored sessions map to one value, one of their
  // statuses is taken. `Ids` is a map keyed by std::string whose mapped type
  // is hashable. Takes the statuses lock for the whole copy.
  template <class Ids>
  std::unordered_map<typename Ids::mapped_type, contract::SessionStatus> by_session(
      const Ids& ids) const {
    std::unordered_map<typename Ids::mapped_type, contract::SessionStatus> result;
    const auto table = table_.lock();
    for (const auto& [cli_id, status] : *table) {
      const auto found = ids.find(cli_id);
      if (found != ids.end()) result.insert_or_assign(found->second, status);
    }
    return result;
  }

 private:
  mutable sync::Mutex<RecentMap<contract::SessionStatus>> table_;
};

}  // namespace quillow_server::session_status
