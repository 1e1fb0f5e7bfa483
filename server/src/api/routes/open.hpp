#pragma once

// GET /open/{id}: the deep link into Claude Desktop.

#include "runtime/asio.hpp"

#include "app_state/state.hpp"
#include "http/request.hpp"

namespace quillow_server::api::routes {

// 302 to Claude Desktop's deep link of the session; looks nothing up.
asio::awaitable<Result> open_in_claude(state::AppHandle app, Request& request);

}  // namespace quillow_server::api::routes
