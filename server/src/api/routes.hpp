#pragma once

// Helpers shared by the route handlers, and the handlers of this module.

#include "runtime/asio.hpp"

#include <type_traits>
#include <utility>

#include "api/error.hpp"
#include "api/pool.hpp"

namespace quillow_server::api::routes {

// Runs a handler body (a closure returning std::expected<T, ApiError>) on the
// general blocking pool and waits for it without blocking the I/O thread. The
// closure's result comes back unchanged; an exception leaving it becomes
// ApiError::Internal (500, logged when answered). Every body that reads or
// writes files, takes a shared lock or drives Claude Desktop goes through here.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> blocking(F body) {
  co_return co_await run_on(blocking_pool(), std::move(body));
}

}  // namespace quillow_server::api::routes
