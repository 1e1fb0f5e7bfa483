/*
 * Records fresh Claude Code starts in the pending RecentMap and reports whether any start is still
 * waiting.
 */
#include "session_starts/session_starts.hpp"

namespace quillow_server::session_starts {

bool SessionStarts::record(const hook_input::HookInput& input, Clock::time_point now) {
  if (input.hook_event_name != "SessionStart") return false;
  if (input.source != hook_input::HookSource::startup) return false;
  if (input.session_id.size() > max_id_bytes) return false;
  // Replacing an existing id also makes it the most recent entry, so it is the last to be evicted.
  pending_.lock()->insert_or_assign(input.session_id, now);
  return true;
}

bool SessionStarts::is_waiting() const {
  return !pending_.lock()->empty();
}

}  // namespace quillow_server::session_starts
