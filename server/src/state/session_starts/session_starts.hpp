#pragma once

// Claude Code sessions that were freshly started and that Claude Desktop does
// not list yet, so that the server can announce each one once it appears.

#include <chrono>
#include <cstddef>
#include <vector>

#include "hook_input/hook_input.hpp"
#include "session_status/recent_map.hpp"
#include "sync/poison.hpp"

namespace quillow_server::session_starts {

// Session id -> the monotonic instant its fresh start was recorded, behind the
// "session starts lock". Holds at most `max_pending` starts (the one recorded
// longest ago is forgotten first) and ignores session ids longer than
// `max_id_bytes`: anything on this machine can post to the hook endpoint.
class SessionStarts {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t max_pending = 10'000;
  static constexpr std::size_t max_id_bytes = hook_input::max_id_bytes;
  // A start that Claude Desktop has not listed after this long is dropped.
  static constexpr Clock::duration expiry = std::chrono::seconds(120);

  SessionStarts() : pending_("session starts lock", max_pending) {}

  // Records a fresh start: only a "SessionStart" whose source is "startup"
  // (a second one for the same id replaces the instant). True when recorded;
  // false, without taking the lock, for any other input or a too long id.
  bool record(const hook_input::HookInput& input, Clock::time_point now);

  // True while at least one start is pending. Takes the lock.
  bool is_waiting() const;

  // Under the lock, for each pending start: when `known` (a map keyed by
  // Claude Code session id, std::string) names it, a copy of `known`'s value
  // goes into the result and the start is removed, whatever its age;
  // otherwise it is removed once it is `expiry` old or older (an instant
  // after `now` counts as no age). The order of the result means nothing.
  template <class Known>
  std::vector<typename Known::mapped_type> take_found(Clock::time_point now, const Known& known) {
    std::vector<typename Known::mapped_type> found;
    const auto pending = pending_.lock();
    for (auto at = pending->begin(); at != pending->end();) {
      const auto hit = known.find(at->first);
      if (hit != known.end()) {
        found.push_back(hit->second);
        at = pending->erase(at);
      } else if (now >= at->second && now - at->second >= expiry) {
        at = pending->erase(at);
      } else {
        ++at;
      }
    }
    return found;
  }

 private:
  mutable sync::Mutex<session_status::RecentMap<Clock::time_point>> pending_;
};

}  // namespace quillow_server::session_starts
