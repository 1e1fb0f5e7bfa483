/*
 * Maps hook event names to statuses and keeps each session's latest status, reporting only actual
 * changes.
 */
#include "session_status/session_status.hpp"

namespace quillow_server::session_status {

std::optional<contract::SessionStatus> status_of_event(std::string_view name) {
  // A linear scan of the seven-entry HOOK_EVENTS table; the first matching name wins.
  for (const HookEvent& event : HOOK_EVENTS) {
    if (event.name == name) return event.status;
  }
  return std::nullopt;
}

std::optional<contract::SessionStatus> SessionStatuses::record(const hook_input::HookInput& input) {
  const auto status = status_of_event(input.hook_event_name);
  if (!status || input.session_id.size() > max_id_bytes) return std::nullopt;
  const auto table = table_.lock();
  if (contract::SessionStatus* stored = table->touch(input.session_id)) {
    // touch has already made the session the most recent, even when its status stays the same and
    // none is returned.
    if (*stored == *status) return std::nullopt;
    *stored = *status;
    return status;
  }
  table->insert_or_assign(input.session_id, *status);
  return status;
}

}  // namespace quillow_server::session_status
