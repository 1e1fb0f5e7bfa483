#pragma once

// Helpers shared by the route handlers: running a body on the blocking pool,
// the scope a request names, its stores, and the activity log.

#include "runtime/asio.hpp"

#include <expected>
#include <functional>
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
#include "expected/expected.hpp"
#include "hook_input/hook_input.hpp"
#include "http/error.hpp"
#include "http/extract.hpp"
#include "http/pool.hpp"
#include "http/request.hpp"
#include "json_store/scoped.hpp"

namespace quillow_server::api::routes {

// Runs a handler body (a closure returning std::expected<T, ApiError>) on the
// server's general blocking pool and waits for it without blocking the I/O
// thread. The closure's result comes back unchanged; an exception leaving it
// becomes ApiError::Internal (500, logged when answered). Every body that
// reads or writes files or takes a shared lock goes through here. Driving
// Claude Desktop does not: it runs on the automation's own thread
// (on_automation in send.hpp), so it never holds this pool for long.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> blocking(const state::App& app, F body) {
  co_return co_await run_on(app.pools.blocking, std::move(body));
}

// ---- A route: read the request, run the body on the blocking pool, answer.
//
// A handler reads what its route takes, in the route's order (each refusal is
// the answer at once), then hands its blocking body and the parts read to
// `answer`:
//
//   asio::awaitable<Result> save_scene(state::AppHandle app, Request& request) {
//     VELQUIN_CO_TRY_ASSIGN(auto target, routes::scoped_id<BoardIdParams>(request));
//     VELQUIN_CO_TRY_ASSIGN(auto body, co_await extract::json<SceneSave>(request));
//     co_return co_await routes::answer(app, http::status::ok, save_scene_blocking,
//                                       target.query, target.id, body);
//   }
//
// Nothing is built inside a statement that awaits. GCC 12 destroys an
// aggregate temporary of a full expression that suspends twice: a lambda's
// captures, a braced record's members (a shared_ptr released twice, a string
// freed twice). So whatever such a statement passes is named in a statement
// of its own before it, and the handler passes only names: `answer` builds
// the pool job itself, as a local. scripts/check-co-await.sh refuses a lambda,
// a braced construction or a call of a type's name in any statement of the
// server that awaits.

// Runs `body(*app, args...)` (returning std::expected<T, ApiError>) on the
// blocking pool; answers with `shape(value)` (`shape()` when T is void), or
// with the error. The arguments are the caller's: they are read on the pool
// while the caller waits, never copied.
template <class Shape, class Body, class... Args>
asio::awaitable<Result> answer_with(state::AppHandle app, Shape shape, Body body,
                                    const Args&... args) {
  auto job = [app, &body, &args...] { return std::invoke(body, *app, args...); };
  auto done = co_await blocking(*app, std::move(job));
  if (!done) co_return std::unexpected(std::move(done).error());
  if constexpr (std::is_void_v<typename decltype(done)::value_type>) {
    co_return shape();
  } else {
    co_return shape(std::move(*done));
  }
}

// The usual answer of a body: its value as compact JSON with `status`, or
// `status` with no body when the body gives no value (204).
struct JsonAnswer {
  http::status status;
  template <class T>
  Response operator()(const T& value) const {
    return Response::json(contract::to_compact(value), status);
  }
  Response operator()() const { return Response::empty(status); }
};

// `answer_with` with the usual answer.
template <class Body, class... Args>
asio::awaitable<Result> answer(state::AppHandle app, http::status status, Body body,
                               const Args&... args) {
  const JsonAnswer shape{status};
  co_return co_await answer_with(std::move(app), shape, std::move(body), args...);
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
  VELQUIN_TRY_ASSIGN(const auto scope, scope_of(app, query));
  return store_of(stores, scope);
}

// The scope query and the record id of a route whose path captures "{id}",
// read in that order: the query's refusal answers first.
struct ScopedId {
  contract::ScopeQuery query;
  json::Uuid id;
};
template <class Params>
std::expected<ScopedId, error::ApiError> scoped_id(const Request& request) {
  VELQUIN_TRY_ASSIGN(auto query, extract::query<contract::ScopeQuery>(request));
  VELQUIN_TRY_ASSIGN(const auto params, extract::path<Params>(request));
  return ScopedId{std::move(query), params.id};
}

// ---- Route forms: the whole handler of a route that reads its scope query,
// then the path's "{id}" (`Params`) and/or a JSON body (`Json`), and answers
// with its blocking body, called as body(app, query[, id][, json]), and
// `Status`. A resource's source defines such a route as its form, its header
// declares it (`extern const Route rename_board;`):
//
//   const Route rename_board = &scope_id_json_route<BoardIdParams, BoardNameRequest,
//                                                   http::status::ok, rename_board_blocking>;
//
// A route that reads anything else, or shapes its answer otherwise, is a
// handler of its own written as shown above `answer_with`.

// A route handler as the route table takes it.
using Route = asio::awaitable<Result> (*)(state::AppHandle app, Request& request);

template <http::status Status, auto Body>
asio::awaitable<Result> scope_route(state::AppHandle app, Request& request) {
  VELQUIN_CO_TRY_ASSIGN(auto query, extract::query<contract::ScopeQuery>(request));
  co_return co_await answer(app, Status, Body, query);
}

template <class Json, http::status Status, auto Body>
asio::awaitable<Result> scope_json_route(state::AppHandle app, Request& request) {
  VELQUIN_CO_TRY_ASSIGN(auto query, extract::query<contract::ScopeQuery>(request));
  VELQUIN_CO_TRY_ASSIGN(auto json, co_await extract::json<Json>(request));
  co_return co_await answer(app, Status, Body, query, json);
}

template <class Params, http::status Status, auto Body>
asio::awaitable<Result> scope_id_route(state::AppHandle app, Request& request) {
  VELQUIN_CO_TRY_ASSIGN(auto target, scoped_id<Params>(request));
  co_return co_await answer(app, Status, Body, target.query, target.id);
}

template <class Params, class Json, http::status Status, auto Body>
asio::awaitable<Result> scope_id_json_route(state::AppHandle app, Request& request) {
  VELQUIN_CO_TRY_ASSIGN(auto target, scoped_id<Params>(request));
  VELQUIN_CO_TRY_ASSIGN(auto json, co_await extract::json<Json>(request));
  co_return co_await answer(app, Status, Body, target.query, target.id, json);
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
