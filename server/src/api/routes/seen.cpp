#include "routes/seen.hpp"

#include <utility>

#include "http/extract.hpp"
#include "routes/routes.hpp"
#include "time/time.hpp"

namespace quillow_server::api::routes {

std::expected<void, error::ApiError> mark_seen_blocking(
    state::App& app, const contract::ScopeQuery& query,
    const std::vector<contract::SessionId>& ids) {
  auto store = store_for(app, app.seen, query);
  if (!store) return std::unexpected(std::move(store.error()));
  if (auto marked = (*store)->mark_seen(ids, time::now()); !marked) {
    return std::unexpected(error::ApiError::from_io_error(marked.error()));
  }
  app.changes.notify();
  return {};
}

asio::awaitable<Result> mark_seen(state::AppHandle app, Request& request) {
  auto query = extract::query<contract::ScopeQuery>(request);
  if (!query) co_return std::unexpected(std::move(query.error()));
  auto seen = co_await extract::json<contract::SeenRequest>(request);
  if (!seen) co_return std::unexpected(std::move(seen.error()));
  auto done_job = [app, &query, &seen]() -> std::expected<void, error::ApiError> {
    return mark_seen_blocking(*app, *query, seen->session_ids);
  };
  auto done = co_await blocking(done_job);
  if (!done) co_return std::unexpected(std::move(done.error()));
  co_return Response::empty();
}

}  // namespace quillow_server::api::routes
