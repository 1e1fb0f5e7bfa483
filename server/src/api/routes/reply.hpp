#pragma once

// GET /api/comments/{id}/reply: what Claude Code answered to a comment that
// was sent into its session, read backwards from the session's transcript.
// 404 until the sent prompt is in the transcript; then 200, with a null
// message until something follows it. Writes and announces nothing.

#include "routes/routes.hpp"

namespace quillow_server::api::routes {

extern const Route reply;

}  // namespace quillow_server::api::routes
