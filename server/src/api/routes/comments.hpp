#pragma once

// POST /api/comments, PATCH and DELETE /api/comments/{id}.

#include "runtime/asio.hpp"

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "app_state/state.hpp"
#include "contract/records.hpp"
#include "http/error.hpp"
#include "http/request.hpp"
#include "routes/routes.hpp"

namespace quillow_server::api::routes {

// Stores the files (in order; the first failure ends the request, files
// stored before it stay), then the comment; announces "changed"; 201. A file
// given as a view into the body (`base64[i]`) is decoded from there a slice
// at a time.
std::expected<contract::Comment, error::ApiError> add_comment_blocking(
    state::App& app, const contract::ScopeQuery& query, const contract::NewComment& comment,
    const std::vector<std::optional<std::string_view>>& base64);
// Each file stored through the attachment store, in request order.
std::expected<std::vector<contract::FileRef>, error::ApiError> stored_files(
    const state::App& app, const contract::NewComment& comment,
    const std::vector<std::optional<std::string_view>>& base64);
// Changes the body and/or the resolved mark; announces "changed"; 200.
std::expected<contract::Comment, error::ApiError> change_comment_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& id,
    const contract::CommentChange& change);
// Removes the comment and its sent record, records "comment.deleted" and
// announces "changed"; 204. A failure after the comment was removed still
// announces, so that open pages drop it; the answer is the failure.
std::expected<void, error::ApiError> delete_comment_blocking(state::App& app,
                                                             const contract::ScopeQuery& query,
                                                             const json::Uuid& id);
// Large bodies wait for their share of the server's body budget before they
// are read (http/body_budget.hpp); one that waits too long is answered 503
// with Retry-After.
asio::awaitable<Result> add_comment(state::AppHandle app, Request& request);
inline constexpr auto change_comment =
    &scope_id_json_route<contract::CommentIdParams, contract::CommentChange, http::status::ok,
                         change_comment_blocking>;
inline constexpr auto delete_comment =
    &scope_id_route<contract::CommentIdParams, http::status::no_content, delete_comment_blocking>;

}  // namespace quillow_server::api::routes
