/*
 * Sets or clears a session's favorite mark. favorite and unfavorite both go through set_favorite,
 * which reads the scope query and the session id, then runs set_favorite_blocking on the blocking
 * pool and answers 204.
 */
#include "routes/favorites.hpp"

#include <utility>

#include "claude_desktop/read.hpp"
#include "expected/expected.hpp"
#include "http/extract.hpp"
#include "routes/routes.hpp"

namespace quillow_server::api::routes {

std::expected<void, error::ApiError> set_favorite_blocking(state::App& app,
                                                           const contract::ScopeQuery& query,
                                                           const contract::SessionId& session,
                                                           bool favorite) {
  // The scope and then its store are resolved first, and either failure ends the request before
  // anything is written.
  VELQUIN_TRY_ASSIGN(const auto scope, scope_of(app, query));
  VELQUIN_TRY_ASSIGN(auto store, store_of(app.favorites, scope));
  auto changed = store->change(favorite, session.text());
  if (!changed) return std::unexpected(error::ApiError::from_io_error(changed.error()));
  // change gives false when the session already had the wanted state: nothing is recorded or
  // announced, and the answer is still 204.
  if (!*changed) return {};
  record(app, activity::Happened{activity::Happened::FavoriteChanged{
                  .scope = claude_desktop::read::scope_key(scope),
                  .session_id = session.text(),
                  .favorite = favorite}});
  app.changes.notify();
  return {};
}

asio::awaitable<Result> set_favorite(state::AppHandle app, Request& request, bool favorite) {
  // The query is extracted before the path, so a request that is bad in both is answered with the
  // query's rejection.
  VELQUIN_CO_TRY_ASSIGN(auto query, extract::query<contract::ScopeQuery>(request));
  VELQUIN_CO_TRY_ASSIGN(auto params, extract::path<contract::SessionIdParams>(request));
  co_return co_await answer(app, http::status::no_content, set_favorite_blocking, query, params.id,
                            favorite);
}

asio::awaitable<Result> favorite(state::AppHandle app, Request& request) {
  auto answer = co_await set_favorite(app, request, true);
  co_return answer;
}

asio::awaitable<Result> unfavorite(state::AppHandle app, Request& request) {
  auto answer = co_await set_favorite(app, request, false);
  co_return answer;
}

}  // namespace quillow_server::api::routes
