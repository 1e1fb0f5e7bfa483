#include "routes/favorites.hpp"

#include <utility>

#include "claude_desktop/read.hpp"
#include "http/extract.hpp"
#include "routes/routes.hpp"

namespace quillow_server::api::routes {

std::expected<void, error::ApiError> set_favorite_blocking(state::App& app,
                                                           const contract::ScopeQuery& query,
                                                           const contract::SessionId& session,
                                                           bool favorite) {
  auto scope = scope_of(app, query);
  if (!scope) return std::unexpected(std::move(scope.error()));
  auto store = store_of(app.favorites, *scope);
  if (!store) return std::unexpected(std::move(store.error()));
  auto changed = (*store)->change(favorite, session.text());
  if (!changed) return std::unexpected(error::ApiError::from_io_error(changed.error()));
  if (!*changed) return {};
  record(app, activity::Happened{activity::Happened::FavoriteChanged{
                  .scope = claude_desktop::read::scope_key(*scope),
                  .session_id = session.text(),
                  .favorite = favorite}});
  app.changes.notify();
  return {};
}

asio::awaitable<Result> set_favorite(state::AppHandle app, Request& request, bool favorite) {
  auto query = extract::query<contract::ScopeQuery>(request);
  if (!query) co_return std::unexpected(std::move(query.error()));
  auto params = extract::path<contract::SessionIdParams>(request);
  if (!params) co_return std::unexpected(std::move(params.error()));
  auto done_job = [app, &query, &params, favorite]() -> std::expected<void, error::ApiError> {
    return set_favorite_blocking(*app, *query, params->id, favorite);
  };
  auto done = co_await blocking(done_job);
  if (!done) co_return std::unexpected(std::move(done.error()));
  co_return Response::empty();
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
