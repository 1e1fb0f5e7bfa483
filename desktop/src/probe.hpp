#pragma once

// Whether a server of this system already answers at an origin.

#include <chrono>
#include <string_view>

namespace quillow_desktop::server {

inline constexpr std::chrono::milliseconds probe_limit{5000};

// GET origin + "/api/sessions" over a plain socket (no proxy setting can send
// a loopback request elsewhere), within `limit` for the whole call: true only
// when a status line below 400 arrives. A refused connection, the time limit,
// a malformed answer and any status of 400 or above give false. The body is
// not read. Blocks; run it off the event loop. The origin's host must be an
// IPv4 address (the shell's origin is always 127.0.0.1).
bool already_running(std::string_view origin, std::chrono::milliseconds limit = probe_limit);

}  // namespace quillow_desktop::server
