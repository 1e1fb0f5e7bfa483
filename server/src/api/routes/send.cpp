/*
 * Sends a session comment into Claude Desktop in three steps. The first, on the blocking pool,
 * finds the comment, checks that its scope's sent-message store opens and resolves every attached
 * file. The second types the text on the automation's thread. The third, back on the blocking
 * pool, records the send time and notifies. Each step is a named lambda awaited in a statement of
 * its own, following the rule in routes.hpp. session_comment is shared with the reply route.
 */
#include "routes/send.hpp"

#include <utility>

#include "expected/expected.hpp"
#include "routes/routes.hpp"
#include "time/time.hpp"

namespace quillow_server::api::routes {

// Resolves the scope, opens its comment store and fetches the comment. Only a comment whose target
// holds an ItemTargetSession passes; any other target answers 400.
std::expected<SessionComment, error::ApiError> session_comment(state::App& app,
                                                               const contract::ScopeQuery& query,
                                                               const json::Uuid& id) {
  VELQUIN_TRY_ASSIGN(auto scope, routes::scope_of(app, query));
  VELQUIN_TRY_ASSIGN(const auto store, routes::store_of(app.comments, scope));
  auto comment = store->get(id);
  if (!comment) return std::unexpected(error::ApiError::not_found());
  const auto* session = std::get_if<contract::ItemTargetSession>(&comment->target);
  if (session == nullptr) {
    return std::unexpected(
        error::ApiError::bad_request("only a comment on a session can be sent to it"));
  }
  // The session id is copied out first because `session` points into the comment, which is moved
  // into the result next.
  contract::SessionId id_of_session = session->id;
  return SessionComment{std::move(*comment), std::move(id_of_session), std::move(scope)};
}

std::expected<std::filesystem::path, error::ApiError> kept_file(const state::App& app,
                                                                const contract::FileRef& ref) {
  // An empty result from existing means the attachment is no longer stored, which answers 409
  // naming the file.
  auto path = app.files.existing(ref);
  if (!path) {
    return std::unexpected(error::ApiError::status(
        http::status::conflict, ref.name.text() + " is no longer kept, so nothing was sent."));
  }
  return std::move(*path);
}

std::expected<std::vector<std::filesystem::path>, error::ApiError> kept_files(
    const state::App& app, const std::vector<contract::FileRef>& refs) {
  std::vector<std::filesystem::path> paths;
  paths.reserve(refs.size());
  // The first missing file ends the loop with its 409, so the caller never receives a partial
  // list.
  for (const auto& ref : refs) {
    VELQUIN_TRY_ASSIGN(auto path, kept_file(app, ref));
    paths.push_back(std::move(path));
  }
  return paths;
}

namespace {

struct Prepared {
  SessionComment found;
  std::vector<std::filesystem::path> files;
};

}  // namespace

asio::awaitable<Result> send_comment(state::AppHandle app, Request& request) {
  VELQUIN_CO_TRY_ASSIGN(const auto target, routes::scoped_id<contract::CommentIdParams>(request));

  // Three steps on two pools: each step a named local (see routes::answer).
  auto prepare = [app, &target]() -> std::expected<Prepared, error::ApiError> {
    VELQUIN_TRY_ASSIGN(auto found, session_comment(*app, target.query, target.id));
    // Opening the sent-message store here makes a store failure refuse the request before anything
    // is typed into Claude Desktop.
    VELQUIN_TRY(routes::store_of(app->session_messages, found.scope));
    VELQUIN_TRY_ASSIGN(auto files, kept_files(*app, found.comment.files));
    return Prepared{std::move(found), std::move(files)};
  };
  VELQUIN_CO_TRY_ASSIGN(const auto prepared, co_await routes::blocking(*app, prepare));

  // The send time is taken before typing starts, so it is no later than the moment the text
  // reaches Claude Desktop.
  const contract::Timestamp sent_at = time::now();
  auto type = [app, &prepared]() -> std::expected<void, error::ApiError> {
    auto done = app->claude_ui.send(prepared.found.session, prepared.found.comment.body.text(),
                                    prepared.files);
    // An automation failure answers 409 with the failure's own text, and nothing is recorded.
    if (!done)
      return std::unexpected(error::ApiError::status(http::status::conflict, done.error().text()));
    return {};
  };
  VELQUIN_CO_TRY(co_await on_automation(*app, type));

  auto record = [app, &prepared,
                 &sent_at]() -> std::expected<contract::SessionMessage, error::ApiError> {
    VELQUIN_TRY_ASSIGN(const auto sent,
                       routes::store_of(app->session_messages, prepared.found.scope));
    // The send is recorded under the comment's id with the time taken before typing, which is the
    // time the reply route later reads.
    auto recorded = sent->record(prepared.found.comment.id, sent_at);
    if (!recorded) return std::unexpected(error::ApiError::from_io_error(recorded.error()));
    app->changes.notify();
    return std::move(*recorded);
  };
  VELQUIN_CO_TRY_ASSIGN(const auto recorded, co_await routes::blocking(*app, record));
  // Answers 201 with the recorded session message.
  co_return Response::json(contract::to_compact(recorded), http::status::created);
}

}  // namespace quillow_server::api::routes
