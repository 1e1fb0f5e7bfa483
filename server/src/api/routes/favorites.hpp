#pragma once

// PUT and DELETE /api/favorites/{id}.

#include "runtime/asio.hpp"

#include <expected>

#include "app_state/state.hpp"
#include "contract/records.hpp"
#include "http/error.hpp"
#include "http/request.hpp"

namespace quillow_server::api::routes {

// Makes the session a favorite or not in the resolved scope. Only a real
// change writes, records "favorite.changed" and announces "changed"; the check
// and the change are one hold of the store's lock.
std::expected<void, error::ApiError> set_favorite_blocking(state::App& app,
                                                           const contract::ScopeQuery& query,
                                                           const contract::SessionId& session,
                                                           bool favorite);
asio::awaitable<Result> set_favorite(state::AppHandle app, Request& request, bool favorite);
asio::awaitable<Result> favorite(state::AppHandle app, Request& request);
asio::awaitable<Result> unfavorite(state::AppHandle app, Request& request);

}  // namespace quillow_server::api::routes
