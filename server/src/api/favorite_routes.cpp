// The favorite and seen routes, and the deep-link redirect.

#include <utility>

#include "api/extract.hpp"
#include "api/routes.hpp"
#include "claude_app/app.hpp"
#include "claude_desktop/read.hpp"
#include "time/time.hpp"

namespace quillow_server::api::routes {

// Runs on the blocking pool: it resolves the scope, then that scope's favorites store, then
// changes the session's flag, returning the first failure as the ApiError.
std::expected<void, error::ApiError> set_favorite_blocking(state::App& app,
                                                           const contract::ScopeQuery& query,
                                                           const contract::SessionId& session,
                                                           bool favorite) {
  auto scope = scope_of(app, query);
  if (!scope) return std::unexpected(std::move(scope.error()));
  auto store = store_of(app.favorites, *scope);
  if (!store) return std::unexpected(std::move(store.error()));
  // The success value says whether the stored flag actually changed; an I/O error goes through
  // from_io_error (400 for too_large, otherwise Internal).
  auto changed = (*store)->change(favorite, session.text());
  if (!changed) return std::unexpected(error::ApiError::from_io_error(changed.error()));
  // When nothing changed, for example favoriting a session that is already a favorite, no activity
  // is recorded and listeners are not notified.
  if (!*changed) return {};
  record(app, activity::Happened{activity::Happened::FavoriteChanged{
                  .scope = claude_desktop::read::scope_key(*scope),
                  .session_id = session.text(),
                  .favorite = favorite}});
  app.changes.notify();
  return {};
}

// The query is extracted before the path, so a request bad in both is answered with the query
// error; success is an empty response.
asio::awaitable<Result> set_favorite(state::AppHandle app, Request& request, bool favorite) {
  auto query = extract::query<contract::ScopeQuery>(request);
  if (!query) co_return std::unexpected(std::move(query.error()));
  auto params = extract::path<contract::SessionIdParams>(request);
  if (!params) co_return std::unexpected(std::move(params.error()));
  // Capturing query and params by reference holds because this coroutine stays suspended at the
  // co_await below until the job ends.
  auto done_job = [app, &query, &params, favorite]() -> std::expected<void, error::ApiError> {
    return set_favorite_blocking(*app, *query, params->id, favorite);
  };
  auto done = co_await blocking(*app, done_job);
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

// Unlike set_favorite, this notifies after every successful mark, even when no id was new; one
// time stamp is taken for all ids.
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
  auto done = co_await blocking(*app, done_job);
  if (!done) co_return std::unexpected(std::move(done.error()));
  co_return Response::empty();
}

// No app state is needed: the answer is a redirect to the deep link built from the session id.
asio::awaitable<Result> open_in_claude(state::AppHandle, Request& request) {
  auto params = extract::path<contract::SessionIdParams>(request);
  if (!params) co_return std::unexpected(std::move(params.error()));
  co_return Response::redirect(claude_app::deep_link(params->id));
}

}  // namespace quillow_server::api::routes
