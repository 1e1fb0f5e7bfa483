#pragma once

// Helpers shared by the route handlers, and the handlers of this module.

#include "runtime/asio.hpp"

#include <expected>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "activity/activity.hpp"
#include "api/error.hpp"
#include "api/pool.hpp"
#include "api/request.hpp"
#include "api/state.hpp"
#include "contract/records.hpp"
#include "contract/request_error.hpp"
#include "hook_input/hook_input.hpp"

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
// first "/", both halves UUIDs; none when absent or when it does not split so.
std::optional<contract::Scope> named_scope(std::optional<std::string_view> text);

// The scope a scoped route works in: the summary Claude Desktop lists under
// the query's pair, else its first current scope, else its first one (so an
// unlisted pair silently gives the fallback). 404 "Not Found" when Claude
// Desktop lists no scope; 500 when its folder cannot be read. Blocks while a
// snapshot is built: call it on the blocking pool.
std::expected<contract::Scope, error::ApiError> scope_of(const state::App& app,
                                                         const contract::ScopeQuery& query);

// Appends one activity entry (a new random id, the current time) to the log.
// A failed append is only logged (warning "activity not recorded: {}" under
// quillow_server::api::routes). Never notifies the change broadcast. Holds the
// log's lock while the file is written, on the calling thread.
void record(state::App& app, activity::Happened happened);

// ---- GET /api/sessions.

// The sessions payload (api/payload.hpp) for the query's scope, built on the
// blocking pool: 200 with its compact JSON, or the error's answer.
asio::awaitable<Result> sessions(state::AppHandle app, Request& request);

// The blocking body: the query's scope text to a pair, then the payload.
std::expected<contract::SessionsPayload, error::ApiError> sessions_blocking(
    state::App& app, std::optional<std::string_view> scope);

// ---- POST /api/hook.

// Reads a hook post's body: an object whose "session_id" and
// "hook_event_name" are required strings and whose "source", "prompt" and
// "prompt_id" are optional strings or null; other members are ignored, a
// repeated known one is refused. An array is read by position in that order;
// its last three elements may be left out.
std::expected<hook_input::HookInput, contract::error::BodyError> read_hook_input(
    std::string_view body);

// What a hook post changes, in this order, all in memory on the calling
// thread but for the activity appends: a fresh start ("SessionStart" from
// "startup") is recorded and an announce step requested; a "UserPromptSubmit"
// records "request.started" with the prompt's first line and notifies; a
// status that changed records "session.status" and notifies. Sends zero, one
// or two "changed" messages. Call from an I/O thread (the announce step is
// spawned on `executor`).
void take_hook(const state::AppHandle& app, const hook_input::HookInput& input,
               const asio::any_io_executor& executor);

// The handler: reads the body (415/400 as the JSON extractor answers), takes
// the hook and answers 204. Never uses the blocking pool: Claude Code waits
// only a second for the answer.
asio::awaitable<Result> hook(state::AppHandle app, Request& request);

}  // namespace quillow_server::api::routes
