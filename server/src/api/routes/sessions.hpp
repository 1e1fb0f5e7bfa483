#pragma once

// GET /api/sessions: the sessions list.

#include "runtime/asio.hpp"

#include "app_state/state.hpp"
#include "http/request.hpp"

namespace quillow_server::api::routes {

// The sessions payload (payload/payload.hpp) for the query's scope, built on the
// payload pool (http/pool.hpp): 200 with its compact JSON, or the error's
// answer.
asio::awaitable<Result> sessions(state::AppHandle app, Request& request);

}  // namespace quillow_server::api::routes
