#pragma once

// GET /api/comments/{id}/reply: what Claude Code answered to a comment that
// was sent into its session, read backwards from the session's transcript.
// 404 until the sent prompt is in the transcript; then 200, with a null
// message until something follows it. Writes and announces nothing.

#include "runtime/asio.hpp"

#include <expected>

#include "app_state/state.hpp"
#include "contract/records.hpp"
#include "http/error.hpp"
#include "http/request.hpp"
#include "routes/routes.hpp"

namespace quillow_server::api::routes {

std::expected<contract::SessionMessageReply, error::ApiError> reply_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& comment_id);

inline constexpr auto reply =
    &scope_id_route<contract::CommentIdParams, http::status::ok, reply_blocking>;

}  // namespace quillow_server::api::routes
