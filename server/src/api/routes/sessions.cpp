#include "routes/sessions.hpp"

#include <string>
#include <utility>

#include "http/extract.hpp"
#include "http/pool.hpp"
#include "payload/payload.hpp"
#include "routes/routes.hpp"

namespace quillow_server::api::routes {

asio::awaitable<Result> sessions(state::AppHandle app, Request& request) {
  auto query = extract::query<contract::ScopeQuery>(request);
  if (!query) co_return std::unexpected(std::move(query.error()));
  // The JSON text is written on the pool too: a large payload is some
  // hundreds of kilobytes, and the I/O threads serve every connection.
  auto job = [app, &query]() -> std::expected<std::string, error::ApiError> {
    return payload::payload_text(*app, requested_scope(*query));
  };
  auto json = co_await run_on(payload_pool(), job);
  if (!json) co_return std::unexpected(std::move(json.error()));
  co_return Response::json(std::move(*json));
}

}  // namespace quillow_server::api::routes
