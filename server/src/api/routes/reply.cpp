/*
 * Answers what followed a sent comment. It finds the comment and its session through
 * session_comment, takes the send time recorded in the session-message store, then has read_reply
 * search the session's transcript for the comment's body sent at that time.
 */
#include "routes/reply.hpp"

#include <utility>

#include "conversation/reply.hpp"
#include "expected/expected.hpp"
#include "routes/conversation.hpp"
#include "routes/routes.hpp"
#include "routes/send.hpp"

namespace quillow_server::api::routes {
namespace {

std::expected<contract::SessionMessageReply, error::ApiError> reply_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& comment_id) {
  VELQUIN_TRY_ASSIGN(const auto found, session_comment(app, query, comment_id));
  VELQUIN_TRY_ASSIGN(const auto sent_store, routes::store_of(app.session_messages, found.scope));
  auto sent = sent_store->get(comment_id);
  // A comment that was never sent has no entry in this store, so it answers 404.
  if (!sent) return std::unexpected(error::ApiError::not_found());
  VELQUIN_TRY_ASSIGN(const auto path, transcript_path(app, found.session.text()));
  auto answer = conversation::reply::read_reply(path, found.comment.body.text(), sent->sent_at);
  if (!answer) return std::unexpected(error::ApiError::from_io_error(answer.error()));
  // An empty result from read_reply also answers 404; any value it gives answers 200.
  if (!answer->has_value()) return std::unexpected(error::ApiError::not_found());
  return std::move(**answer);
}

}  // namespace

const Route reply = &scope_id_route<contract::CommentIdParams, http::status::ok, reply_blocking>;

}  // namespace quillow_server::api::routes
