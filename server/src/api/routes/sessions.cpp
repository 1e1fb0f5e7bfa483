#include "routes/sessions.hpp"

#include <string>
#include <utility>

#include "expected/expected.hpp"
#include "http/extract.hpp"
#include "http/pool.hpp"
#include "payload/payload.hpp"
#include "routes/routes.hpp"

namespace quillow_server::api::routes {

asio::awaitable<Result> sessions(state::AppHandle app, Request& request) {
  VELQUIN_CO_TRY_ASSIGN(const auto query, extract::query<contract::ScopeQuery>(request));
  // The JSON text is written on the pool too: a large payload is some
  // hundreds of kilobytes, and the I/O threads serve every connection.
  auto job = [app, &query]() -> std::expected<std::string, error::ApiError> {
    return payload::payload_text(*app, requested_scope(query));
  };
  VELQUIN_CO_TRY_ASSIGN(auto json, co_await run_on(app->pools.payload, job));
  auto answer = Response::json(std::move(json));
  answer.headers.set(server_header, server_header_value);
  co_return answer;
}

}  // namespace quillow_server::api::routes
