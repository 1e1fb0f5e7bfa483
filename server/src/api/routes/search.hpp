#pragma once

// GET /api/search/messages: the prose of one scope's sessions, searched in
// the message index the transcript tail fills; at most 30 hits, newest first.

#include "runtime/asio.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app_state/state.hpp"
#include "contract/records.hpp"
#include "http/error.hpp"
#include "http/request.hpp"
#include "message_search/store.hpp"

namespace quillow_server::api::routes {

// The view of the requested scope (else the current, else the first), then
// the search filtered to that scope's Claude Code sessions. A blank query
// answers no hits without reading the index. 404 when Claude Desktop lists no
// scope; 500 when its files cannot be read. Takes the index's read lock.
std::expected<contract::MessageHits, error::ApiError> search_messages_blocking(
    const state::App& app, const contract::MessageSearchQuery& query);

// The hit as the API gives it, with the Claude Desktop session that writes to
// the hit's transcript; none when `desktop_ids` has no valid session id for it.
std::optional<contract::MessageHit> hit_of(
    const message_search::store::Hit& hit,
    const std::unordered_map<std::string, std::string>& desktop_ids);

// The handler: the query, then the body on the blocking pool.
asio::awaitable<Result> search_messages(state::AppHandle app, Request& request);

}  // namespace quillow_server::api::routes
