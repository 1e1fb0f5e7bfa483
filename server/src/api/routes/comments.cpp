// The comment routes: POST /api/comments, PATCH and DELETE /api/comments/{id}.

#include "routes/comments.hpp"

#include <utility>

#include "claude_desktop/read.hpp"
#include "expected/expected.hpp"
#include "http/extract.hpp"
#include "http/router.hpp"
#include "routes/comment_upload.hpp"
#include "routes/routes.hpp"
#include "time/time.hpp"

namespace quillow_server::api::routes {
namespace {

// How many bytes of the body budget a comment's body takes: its announced
// length, or the route's whole limit when it comes in chunks. Small bodies
// need no share.
std::size_t budget_share(const Request& request) {
  // No Content-Length means a chunked body, which reserves the route's whole limit. A non-digit,
  // or a running value past the limit, also reserves the whole limit. "5000000" reserves 5000000
  // bytes when the default limit is smaller; a length at or under the default limit reserves
  // nothing.
  const auto length = request.header(http::field::content_length);
  if (!length) return request.body_limit();
  std::size_t bytes = 0;
  for (char c : *length) {
    if (c < '0' || c > '9' || bytes > request.body_limit()) return request.body_limit();
    bytes = bytes * 10 + static_cast<std::size_t>(c - '0');
  }
  return bytes <= default_body_limit ? 0 : bytes;
}

// Each file stored through the attachment store, in request order.
std::expected<std::vector<contract::FileRef>, error::ApiError> stored_files(
    const state::App& app, const contract::NewComment& comment,
    const std::vector<std::optional<std::string_view>>& base64) {
  std::vector<contract::FileRef> refs;
  refs.reserve(comment.files.size());
  for (std::size_t i = 0; i < comment.files.size(); ++i) {
    const contract::NewFile& file = comment.files[i];
    // A file with a view is decoded from the body through put_base64; any other file's data is
    // whole in the record and goes through put.
    auto stored = i < base64.size() && base64[i] ? app.files.put_base64(file.name, *base64[i])
                                                 : app.files.put(file);
    if (!stored) {
      // An invalid file answers 400 with the store's text; any other failure answers 500 with the
      // I/O error.
      if (stored.error().kind == files::PutError::Kind::invalid) {
        return std::unexpected(error::ApiError::bad_request(stored.error().text));
      }
      return std::unexpected(error::ApiError::from_io_error(stored.error().io));
    }
    refs.push_back(std::move(*stored));
  }
  return refs;
}

// A file given as a view into the body (`base64[i]`) is decoded from there a
// slice at a time.
std::expected<contract::Comment, error::ApiError> add_comment_blocking(
    state::App& app, const contract::ScopeQuery& query, const contract::NewComment& comment,
    const std::vector<std::optional<std::string_view>>& base64) {
  // The scope and store are resolved before any file is stored, so a bad scope stores nothing. A
  // refused add leaves the stored files in place.
  VELQUIN_TRY_ASSIGN(auto store, store_for(app, app.comments, query));
  VELQUIN_TRY_ASSIGN(auto files, stored_files(app, comment, base64));
  const contract::Timestamp now = time::now();
  auto added = store->add(comment.target, comment.body.text(), std::move(files), now);
  if (!added) return std::unexpected(error::ApiError::from_store_error(added.error()));
  app.changes.notify();
  return std::move(*added);
}

std::expected<contract::Comment, error::ApiError> change_comment_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& id,
    const contract::CommentChange& change) {
  VELQUIN_TRY_ASSIGN(auto store, store_for(app, app.comments, query));
  const contract::Timestamp now = time::now();
  auto changed = store->change(id, change, now);
  if (!changed) return std::unexpected(error::ApiError::from_store_error(changed.error()));
  app.changes.notify();
  return std::move(*changed);
}

std::expected<void, error::ApiError> delete_comment_blocking(state::App& app,
                                                             const contract::ScopeQuery& query,
                                                             const json::Uuid& id) {
  // The scope is resolved once and used for both stores, so the comment and its sent record come
  // from the same scope.
  VELQUIN_TRY_ASSIGN(const auto scope, scope_of(app, query));
  VELQUIN_TRY_ASSIGN(auto store, store_of(app.comments, scope));
  // The comment is read before removal, so a missing id answers 404. Its target and body are also
  // kept for the activity entry.
  auto comment = store->get(id);
  if (!comment) return std::unexpected(error::ApiError::not_found());
  if (auto removed = store->remove(id); !removed) {
    return std::unexpected(error::ApiError::from_io_error(removed.error()));
  }
  // The comment is gone from here on: whatever fails next, open pages must
  // hear of it or they keep showing it.
  auto sent = store_of(app.session_messages, scope);
  if (!sent) {
    app.changes.notify();
    return std::unexpected(std::move(sent.error()));
  }
  // A comment never sent has no record here, and that is not an error.
  if ((*sent)->get(id)) {
    if (auto removed = (*sent)->remove(id); !removed) {
      app.changes.notify();
      return std::unexpected(error::ApiError::from_io_error(removed.error()));
    }
  }
  // record waits until the entry is written, which this blocking body can afford.
  record(app, activity::Happened{activity::Happened::CommentDeleted{
                  .scope = claude_desktop::read::scope_key(scope),
                  .target = comment->target,
                  .body = comment->body.text()}});
  app.changes.notify();
  return {};
}

}  // namespace

asio::awaitable<Result> add_comment(state::AppHandle app, Request& request) {
  VELQUIN_CO_TRY_ASSIGN(auto query, extract::query<contract::ScopeQuery>(request));
  // The lease lives until the coroutine ends, so the share stays reserved through reading and
  // storing. Only JSON content types reserve a share; any other type is refused by json_bytes.
  BodyBudget::Lease lease;
  const auto content_type = request.header(http::field::content_type);
  if (content_type && extract::is_json_content_type(*content_type)) {
    if (const std::size_t share = budget_share(request); share > 0) {
      auto reserved = co_await request.reserve(share);
      if (!reserved) co_return std::move(reserved.error());
      lease = std::move(*reserved);
    }
  }
  VELQUIN_CO_TRY_ASSIGN(auto bytes, co_await extract::json_bytes(request));
  // The views in `upload` point into `bytes`, which stays alive until answer returns.
  auto upload = read_upload(bytes);
  if (!upload) co_return std::unexpected(extract::body_rejection(upload.error()));
  co_return co_await answer(app, http::status::created, add_comment_blocking, query,
                            upload->comment, upload->base64);
}

// The generic routes read the query, the path id and, for a change, the body, then run the
// blocking body with the given status.
const Route change_comment =
    &scope_id_json_route<contract::CommentIdParams, contract::CommentChange, http::status::ok,
                         change_comment_blocking>;
const Route delete_comment =
    &scope_id_route<contract::CommentIdParams, http::status::no_content, delete_comment_blocking>;

}  // namespace quillow_server::api::routes
