/*
 * POST /api/seen reads the scope query, then the JSON list of session ids, runs mark_seen_blocking
 * on the blocking pool and answers 204 with no body.
 */
#include "routes/seen.hpp"

#include <utility>

#include "expected/expected.hpp"
#include "http/extract.hpp"
#include "routes/routes.hpp"
#include "time/time.hpp"

namespace quillow_server::api::routes {

std::expected<void, error::ApiError> mark_seen_blocking(
    state::App& app, const contract::ScopeQuery& query,
    const std::vector<contract::SessionId>& ids) {
  VELQUIN_TRY_ASSIGN(auto store, store_for(app, app.seen, query));
  // Every id is stamped with the same now(). A store failure answers with the I/O error and
  // announces nothing.
  if (auto marked = store->mark_seen(ids, time::now()); !marked) {
    return std::unexpected(error::ApiError::from_io_error(marked.error()));
  }
  // Notifies after any successful mark, even for an empty list of ids.
  app.changes.notify();
  return {};
}

asio::awaitable<Result> mark_seen(state::AppHandle app, Request& request) {
  VELQUIN_CO_TRY_ASSIGN(auto query, extract::query<contract::ScopeQuery>(request));
  VELQUIN_CO_TRY_ASSIGN(auto seen, co_await extract::json<contract::SeenRequest>(request));
  co_return co_await answer(app, http::status::no_content, mark_seen_blocking, query,
                            seen.session_ids);
}

}  // namespace quillow_server::api::routes
