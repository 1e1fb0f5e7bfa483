/*
 * Answers the request for the reply to a comment sent into a session. It finds the comment and the
 * record of its sending, locates the session's transcript and reads the answer that follows the
 * comment's text after the sent time. The file reads run on a blocking pool, not on the I/O
 * thread.
 */
#include "api/reply.hpp"

#include <utility>

#include "api/conversation.hpp"
#include "api/routes.hpp"
#include "api/send.hpp"
#include "conversation/reply.hpp"

namespace quillow_server::api::reply {

// Each step needs the one before it. A comment with no sent record, or a transcript with no reply
// yet, gives 404; store and I/O failures keep their own errors.
std::expected<contract::SessionMessageReply, error::ApiError> reply_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& comment_id) {
  auto found = send::session_comment(app, query, comment_id);
  if (!found) return std::unexpected(std::move(found.error()));
  auto sent_store = routes::store_of(app.session_messages, found->scope);
  if (!sent_store) return std::unexpected(std::move(sent_store.error()));
  auto sent = (*sent_store)->get(comment_id);
  if (!sent) return std::unexpected(error::ApiError::not_found());
  auto path = conversation::transcript_path(app, found->session.text());
  if (!path) return std::unexpected(std::move(path.error()));
  auto answer = ::quillow_server::conversation::reply::read_reply(*path, found->comment.body.text(),
                                                                  sent->sent_at);
  if (!answer) return std::unexpected(error::ApiError::from_io_error(answer.error()));
  // The read succeeded but found nothing: no reply has been written yet.
  if (!answer->has_value()) return std::unexpected(error::ApiError::not_found());
  return std::move(**answer);
}

asio::awaitable<Result> reply(state::AppHandle app, Request& request) {
  auto target = routes::scoped_id<contract::CommentIdParams>(request);
  if (!target) co_return std::unexpected(std::move(target.error()));
  auto answer_job = [app,
                     &target]() -> std::expected<contract::SessionMessageReply, error::ApiError> {
    return reply_blocking(*app, target->query, target->id);
  };
  // Runs reply_blocking on the blocking pool; the coroutine resumes with its result.
  auto answer = co_await routes::blocking(*app, answer_job);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return Response::json(contract::to_compact(*answer));
}

}  // namespace quillow_server::api::reply
