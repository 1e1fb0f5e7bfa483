#pragma once

// Helpers shared by the route handlers: running a body on the blocking pool,
// the scope a request names, its stores, and the activity log.

#include "runtime/asio.hpp"

#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "activity/activity.hpp"
#include "app_state/state.hpp"
#include "app_state/store_of.hpp"
#include "contract/records.hpp"
#include "contract/request_error.hpp"
#include "hook_input/hook_input.hpp"
#include "http/error.hpp"
#include "http/extract.hpp"
#include "http/pool.hpp"
#include "http/request.hpp"
#include "json_store/scoped.hpp"

namespace quillow_server::api::routes {

// Runs a handler body (a closure returning std::expected<T, ApiError>) on the
// general blocking pool and waits for it without blocking the I/O thread. The
// closure's result comes back unchanged; an exception leaving it becomes
// ApiError::Internal (500, logged when answered). Every body that reads or
// writes files, takes a shared lock or drives Claude Desktop goes through here.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> blocking(F body) {
  co_return co_await run_on(blocking_pool(), std::move(body));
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

using state::store_of;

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

}  // namespace quillow_server::api::routes
