#pragma once

// POST /api/hook: the posts of the application's hooks in Claude Code.

#include "runtime/asio.hpp"

#include <expected>
#include <string_view>

#include "app_state/state.hpp"
#include "contract/request_error.hpp"
#include "hook_input/hook_input.hpp"
#include "http/request.hpp"

namespace quillow_server::api::routes {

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

}  // namespace quillow_server::api::routes
