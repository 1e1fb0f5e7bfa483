#pragma once

// POST /api/seen.

#include "runtime/asio.hpp"

#include <expected>
#include <vector>

#include "app_state/state.hpp"
#include "contract/records.hpp"
#include "http/error.hpp"
#include "http/request.hpp"

namespace quillow_server::api::routes {

// Marks the sessions seen now and announces "changed" (also for none); 204.
std::expected<void, error::ApiError> mark_seen_blocking(
    state::App& app, const contract::ScopeQuery& query,
    const std::vector<contract::SessionId>& ids);
asio::awaitable<Result> mark_seen(state::AppHandle app, Request& request);

}  // namespace quillow_server::api::routes
