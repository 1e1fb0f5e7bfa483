#pragma once

// Helpers shared by the route handlers, and the handlers of this module.

#include "runtime/asio.hpp"

#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "activity/activity.hpp"
#include "api/error.hpp"
#include "api/extract.hpp"
#include "api/pool.hpp"
#include "api/request.hpp"
#include "api/state.hpp"
#include "contract/records.hpp"
#include "contract/request_error.hpp"
#include "hook_input/hook_input.hpp"
#include "json_store/scoped.hpp"

namespace quillow_server::api::routes {

// Runs a handler body (a closure returning std::expected<T, ApiError>) on the
// server's general blocking pool and waits for it without blocking the I/O
// thread. The closure's result comes back unchanged; an exception leaving it
// becomes ApiError::Internal (500, logged when answered). Every body that
// reads or writes files, takes a shared lock or drives Claude Desktop goes
// through here.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> blocking(const state::App& app, F body) {
  co_return co_await run_on(app.pools.blocking, std::move(body));
}

// ---- Scope and activity helpers.

// The (account, organisation) pair a scope text names: the text split at its
// first "/", both halves UUIDs; none when it does not split so.
std::optional<contract::Scope> named_scope(std::string_view text);

// The pair a query's "scope" names (ScopeQuery, MessageSearchQuery); none
// when the query has none or it names none.
template <class Query>
std::optional<contract::Scope> requested_scope(const Query& query) {
  if (!query.scope) return std::nullopt;
  return named_scope(query.scope->text());
}

// The scope a scoped route works in: the summary Claude Desktop lists under
// the query's pair, else its first current scope, else its first one (so an
// unlisted pair silently gives the fallback). 404 "Not Found" when Claude
// Desktop lists no scope; 500 when its folder cannot be read. Blocks while a
// snapshot is built: call it on the blocking pool.
std::expected<contract::Scope, error::ApiError> scope_of(const state::App& app,
                                                         const contract::ScopeQuery& query);

// The scope's store of one kind, opened on first use: 500 with the I/O
// error's text when it cannot be opened. Blocks on the first open.
template <class Store>
std::expected<std::shared_ptr<Store>, error::ApiError> store_of(
    json_store::ScopedStores<Store>& stores, const contract::Scope& scope) {
  auto store = stores.get(scope);
  if (!store) return std::unexpected(error::ApiError::from_io_error(store.error()));
  return std::move(*store);
}

// The store of the scope `scope_of` resolves for the query.
template <class Store>
std::expected<std::shared_ptr<Store>, error::ApiError> store_for(
    const state::App& app, json_store::ScopedStores<Store>& stores,
    const contract::ScopeQuery& query) {
  auto scope = scope_of(app, query);
  if (!scope) return std::unexpected(std::move(scope.error()));
  return store_of(stores, *scope);
}

// The scope query and the record id of a route whose path captures "{id}",
// read in that order: the query's refusal answers first.
struct ScopedId {
  contract::ScopeQuery query;
  json::Uuid id;
};
template <class Params>
std::expected<ScopedId, error::ApiError> scoped_id(const Request& request) {
  auto query = extract::query<contract::ScopeQuery>(request);
  if (!query) return std::unexpected(std::move(query.error()));
  auto params = extract::path<Params>(request);
  if (!params) return std::unexpected(std::move(params.error()));
  return ScopedId{std::move(*query), params->id};
}

// Appends one activity entry (a new random id, the current time) to the log.
// A failed append is only logged (warning "activity not recorded: {}" under
// quillow_server::api::routes). Never notifies the change broadcast. Waits
// until the log's writer has written it: for the blocking pool only.
void record(state::App& app, activity::Happened happened);

// The same for an I/O thread: the coroutine waits for the log's writer
// without holding its thread, and resumes on its own executor once the entry
// is in the file (or its failure was logged).
asio::awaitable<void> record_async(const state::AppHandle& app, activity::Happened happened);

// ---- GET /api/sessions.

// The sessions payload (api/payload.hpp) for the query's scope, built on the
// payload pool (api/pool.hpp): 200 with its compact JSON, or the error's
// answer.
asio::awaitable<Result> sessions(state::AppHandle app, Request& request);

// ---- POST /api/hook.

// Reads a hook post's body: an object whose "session_id" and
// "hook_event_name" are required strings and whose "source", "prompt" and
// "prompt_id" are optional strings or null; other members are ignored, a
// repeated known one is refused. An array is read by position in that order;
// its last three elements may be left out.
std::expected<hook_input::HookInput, contract::error::BodyError> read_hook_input(
    std::string_view body);

// What a hook post changes, in this order, all in memory on the calling
// thread but for the activity appends, which the log's writer makes (each
// awaited before its notification, so a page that refetches sees the entry):
// a fresh start ("SessionStart" from "startup") is recorded and an announce
// step requested; a "UserPromptSubmit" records "request.started" with the
// prompt's first line and notifies; a status that changed records
// "session.status" and notifies. Sends zero, one or two "changed" messages.
// Call from an I/O thread (the announce step is spawned on `executor`).
asio::awaitable<void> take_hook(state::AppHandle app, hook_input::HookInput input,
                                asio::any_io_executor executor);

// The handler: reads the body (415/400 as the JSON extractor answers), takes
// the hook and answers 204. Never uses the blocking pool: Claude Code waits
// only a second for the answer.
asio::awaitable<Result> hook(state::AppHandle app, Request& request);

// ---- POST /api/comments, PATCH and DELETE /api/comments/{id}
// (comment_routes.cpp).

// Stores the files (in order; the first failure ends the request, files
// stored before it stay), then the comment; announces "changed"; 201. A file
// given as a view into the body (`base64[i]`) is decoded from there a slice
// at a time.
std::expected<contract::Comment, error::ApiError> add_comment_blocking(
    state::App& app, const contract::ScopeQuery& query, const contract::NewComment& comment,
    const std::vector<std::optional<std::string_view>>& base64);
// Each file stored through the attachment store, in request order.
std::expected<std::vector<contract::FileRef>, error::ApiError> stored_files(
    const state::App& app, const contract::NewComment& comment,
    const std::vector<std::optional<std::string_view>>& base64);
// Changes the body and/or the resolved mark; announces "changed"; 200.
std::expected<contract::Comment, error::ApiError> change_comment_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& id,
    const contract::CommentChange& change);
// Removes the comment and its sent record, records "comment.deleted" and
// announces "changed"; 204. A failure after the comment was removed still
// announces, so that open pages drop it; the answer is the failure.
std::expected<void, error::ApiError> delete_comment_blocking(state::App& app,
                                                             const contract::ScopeQuery& query,
                                                             const json::Uuid& id);
// Large bodies wait for their share of the server's body budget before they
// are read (api/body_budget.hpp); one that waits too long is answered 503
// with Retry-After.
asio::awaitable<Result> add_comment(state::AppHandle app, Request& request);
asio::awaitable<Result> change_comment(state::AppHandle app, Request& request);
asio::awaitable<Result> delete_comment(state::AppHandle app, Request& request);

// ---- PUT and DELETE /api/favorites/{id}, POST /api/seen, GET /open/{id}
// (favorite_routes.cpp).

// Makes the session a favorite or not in the resolved scope. Only a real
// change writes, records "favorite.changed" and announces "changed"; the check
// and the change are one hold of the store's lock.
std::expected<void, error::ApiError> set_favorite_blocking(state::App& app,
                                                           const contract::ScopeQuery& query,
                                                           const contract::SessionId& session,
                                                           bool favorite);
asio::awaitable<Result> set_favorite(state::AppHandle app, Request& request, bool favorite);
asio::awaitable<Result> favorite(state::AppHandle app, Request& request);
asio::awaitable<Result> unfavorite(state::AppHandle app, Request& request);
// Marks the sessions seen now and announces "changed" (also for none); 204.
std::expected<void, error::ApiError> mark_seen_blocking(
    state::App& app, const contract::ScopeQuery& query,
    const std::vector<contract::SessionId>& ids);
asio::awaitable<Result> mark_seen(state::AppHandle app, Request& request);
// 302 to Claude Desktop's deep link of the session; looks nothing up.
asio::awaitable<Result> open_in_claude(state::AppHandle app, Request& request);

}  // namespace quillow_server::api::routes
