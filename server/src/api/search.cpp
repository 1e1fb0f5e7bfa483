/*
 * Answers a message search. The query's scope picks a desktop view, whose map from CLI session ids
 * to desktop session ids both limits the index search and translates each hit. The search runs
 * through routes::blocking, and its hits are answered as compact JSON.
 */
#include "api/search.hpp"

#include <utility>

#include "api/extract.hpp"
#include "api/routes.hpp"
#include "message_search/fold.hpp"

namespace quillow_server::api::search {

// Gives none when the hit's session has no desktop id, or when that id or the timestamp fails to
// parse. Such hits are dropped, so answer.hits can be shorter than found.hits while `more` is kept
// as found.
std::optional<contract::MessageHit> hit_of(
    const message_search::store::Hit& hit,
    const std::unordered_map<std::string, std::string>& desktop_ids) {
  auto found = desktop_ids.find(hit.session_id);
  if (found == desktop_ids.end()) return std::nullopt;
  auto session = contract::SessionId::try_from(found->second);
  if (!session) return std::nullopt;
  auto at = contract::Timestamp::try_from(hit.at);
  if (!at) return std::nullopt;
  return contract::MessageHit{.at = std::move(*at),
                              .message_id = hit.message_id,
                              .role = hit.role,
                              .session_id = std::move(*session),
                              .snippet = hit.snippet};
}

std::expected<contract::MessageHits, error::ApiError> search_messages_blocking(
    const state::App& app, const contract::MessageSearchQuery& query) {
  auto view = app.desktop.read(routes::requested_scope(query));
  if (!view) return std::unexpected(error::ApiError::from_read_error(view.error()));
  // A read that succeeds but yields no view answers 404.
  if (!view->has_value()) return std::unexpected(error::ApiError::not_found());
  const auto& desktop_ids = (*view)->sessions_by_cli_id;

  const message_search::fold::Query terms(query.q.text());
  contract::MessageHits answer;
  // A query that folds to no terms gives an empty hit list, with `more` at its default, and never
  // reaches the index.
  if (terms.terms.empty()) return answer;
  auto found = app.messages->search(
      terms, [&](std::string_view cli_id) { return desktop_ids.contains(std::string(cli_id)); });
  answer.more = found.more;
  for (const auto& hit : found.hits) {
    if (auto api_hit = hit_of(hit, desktop_ids)) answer.hits.push_back(std::move(*api_hit));
  }
  return answer;
}

asio::awaitable<Result> search_messages(state::AppHandle app, Request& request) {
  auto query = extract::query<contract::MessageSearchQuery>(request);
  if (!query) co_return std::unexpected(std::move(query.error()));
  auto hits_job = [app, &query]() -> std::expected<contract::MessageHits, error::ApiError> {
    return search_messages_blocking(*app, *query);
  };
  auto hits = co_await routes::blocking(*app, hits_job);
  if (!hits) co_return std::unexpected(std::move(hits.error()));
  co_return Response::json(contract::to_compact(*hits));
}

}  // namespace quillow_server::api::search
