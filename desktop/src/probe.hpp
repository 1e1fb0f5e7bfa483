#pragma once

// Whether a server of this system, run by this user, already answers at an
// origin.

#include <chrono>
#include <string_view>

namespace quillow_desktop::server {

inline constexpr std::chrono::milliseconds probe_limit{5000};

// What the probe found at an origin.
enum class Found {
  // Nothing answered in time with a status below 400 (also: nothing listens,
  // a malformed answer, a status of 400 or above).
  nothing,
  // A server of this system run by this user: an answer below 400 that
  // carries the server's own header, from a listener of this user.
  this_system,
  // A program of this user that answers below 400 without that header.
  other_program,
  // A listener of another user: nothing is sent to it.
  other_user,
  // A listener whose owner cannot be read from the kernel's socket tables:
  // treated as another user's.
  owner_unknown,
};

// Connects to the origin over a plain socket (no proxy setting can send a
// loopback request elsewhere), checks who owns the listening socket, then
// sends GET origin + "/api/sessions" and reads the answer's head, all within
// `limit` for the whole call. The body is not read. Blocks; run it off the
// event loop. The origin's host must be an IPv4 loopback address (the shell's
// origin is always 127.0.0.1).
Found probe(std::string_view origin, std::chrono::milliseconds limit = probe_limit);

// Only a server of this system run by this user counts as running: the shell
// shows its pages with the page bridge, and the menu's hooks item points
// Claude Code at it.
inline bool already_running(std::string_view origin,
                            std::chrono::milliseconds limit = probe_limit) {
  return probe(origin, limit) == Found::this_system;
}

}  // namespace quillow_desktop::server
