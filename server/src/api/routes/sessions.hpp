#pragma once

// GET /api/sessions: the sessions list.

#include "runtime/asio.hpp"

#include <string_view>

#include "app_state/state.hpp"
#include "http/request.hpp"

namespace quillow_server::api::routes {

// A header of the sessions answer that only this system's server sends: the
// desktop shell takes a program on its port for a server of this system only
// when its answer carries it (any program can answer 200 to this path).
inline constexpr std::string_view server_header = "X-Quillow-Server";
inline constexpr std::string_view server_header_value = "local.quillow";

// The sessions payload (payload/payload.hpp) for the query's scope, built on the
// payload pool (http/pool.hpp): 200 with its compact JSON and
// `server_header`, or the error's answer.
asio::awaitable<Result> sessions(state::AppHandle app, Request& request);

}  // namespace quillow_server::api::routes
