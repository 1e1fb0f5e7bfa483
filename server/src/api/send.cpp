/*
 * Sends a stored comment to its Claude Desktop session in three steps, each run only if the one
 * before succeeded. First, through routes::blocking, it finds the comment, checks that it targets
 * a session, opens the scope's sent-messages store and resolves every attached file to a kept
 * path. Next it types the body and the files through the desktop automation. Last it records the
 * send and notifies listeners, answering the record as compact JSON with 201.
 */
#include "api/send.hpp"

#include <utility>

#include "api/routes.hpp"
#include "time/time.hpp"

namespace quillow_server::api::send {

// Scope and store errors pass through, a missing id is 404 and a comment on anything but a session
// is 400. The session id is copied out first because `session` points into the comment that is
// then moved.
std::expected<SessionComment, error::ApiError> session_comment(state::App& app,
                                                               const contract::ScopeQuery& query,
                                                               const json::Uuid& id) {
  auto scope = routes::scope_of(app, query);
  if (!scope) return std::unexpected(std::move(scope.error()));
  auto store = routes::store_of(app.comments, *scope);
  if (!store) return std::unexpected(std::move(store.error()));
  auto comment = (*store)->get(id);
  if (!comment) return std::unexpected(error::ApiError::not_found());
  const auto* session = std::get_if<contract::ItemTargetSession>(&comment->target);
  if (session == nullptr) {
    return std::unexpected(
        error::ApiError::bad_request("only a comment on a session can be sent to it"));
  }
  contract::SessionId id_of_session = session->id;
  return SessionComment{std::move(*comment), std::move(id_of_session), std::move(*scope)};
}

// A file the comment names but the file store no longer holds gives 409 naming that file, so
// nothing is typed.
std::expected<std::filesystem::path, error::ApiError> kept_file(const state::App& app,
                                                                const contract::FileRef& ref) {
  auto path = app.files.existing(ref);
  if (!path) {
    return std::unexpected(error::ApiError::status(
        http::status::conflict, ref.name.text() + " is no longer kept, so nothing was sent."));
  }
  return std::move(*path);
}

// Stops at the first file that is gone, so the result holds either every path or none.
std::expected<std::vector<std::filesystem::path>, error::ApiError> kept_files(
    const state::App& app, const std::vector<contract::FileRef>& refs) {
  std::vector<std::filesystem::path> paths;
  paths.reserve(refs.size());
  for (const auto& ref : refs) {
    auto path = kept_file(app, ref);
    if (!path) return std::unexpected(std::move(path.error()));
    paths.push_back(std::move(*path));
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
  auto target = routes::scoped_id<contract::CommentIdParams>(request);
  if (!target) co_return std::unexpected(std::move(target.error()));

  auto prepared_job = [app, &target]() -> std::expected<Prepared, error::ApiError> {
    auto found = session_comment(*app, target->query, target->id);
    if (!found) return std::unexpected(std::move(found.error()));
    // The store is opened here only so that its error is reported before anything is typed, not
    // after.
    if (auto sent = routes::store_of(app->session_messages, found->scope); !sent) {
      return std::unexpected(std::move(sent.error()));
    }
    auto files = kept_files(*app, found->comment.files);
    if (!files) return std::unexpected(std::move(files.error()));
    return Prepared{std::move(*found), std::move(*files)};
  };
  auto prepared = co_await routes::blocking(*app, prepared_job);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));

  // Taken once the checks pass and before typing, so the record carries when the send began.
  const contract::Timestamp sent_at = time::now();
  auto typed_job = [app, &prepared]() -> std::expected<void, error::ApiError> {
    auto done = app->claude_ui.send(prepared->found.session, prepared->found.comment.body.text(),
                                    prepared->files);
    // A failed automation becomes 409 carrying the automation's own text.
    if (!done)
      return std::unexpected(error::ApiError::status(http::status::conflict, done.error().text()));
    return {};
  };
  // Typing goes through on_automation, apart from the store work before and after it.
  auto typed = co_await on_automation(*app, typed_job);
  if (!typed) co_return std::unexpected(std::move(typed.error()));

  auto recorded_job = [app, &prepared,
                       &sent_at]() -> std::expected<contract::SessionMessage, error::ApiError> {
    auto sent = routes::store_of(app->session_messages, prepared->found.scope);
    if (!sent) return std::unexpected(std::move(sent.error()));
    auto record = (*sent)->record(prepared->found.comment.id, sent_at);
    if (!record) return std::unexpected(error::ApiError::from_io_error(record.error()));
    // Listeners are told only after the record is written.
    app->changes.notify();
    return std::move(*record);
  };
  auto recorded = co_await routes::blocking(*app, recorded_job);
  if (!recorded) co_return std::unexpected(std::move(recorded.error()));
  co_return Response::json(contract::to_compact(*recorded), http::status::created);
}

}  // namespace quillow_server::api::send
