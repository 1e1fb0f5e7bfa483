#pragma once

// Session-start announcements: a Claude Code session freshly started (its
// SessionStart hook, from "startup") is announced once, as one
// "session-started" message on the change broadcast, as soon as Claude
// Desktop lists a session file that names it.
//
// The session-starts task runs one announce step after every "changed"
// message (and after a lag report); the hook endpoint asks for one more step
// right after it records a start. A step reads Claude Desktop's folder only
// while a start is pending. A start that no step finds within 120 seconds of
// its record is dropped by the first step after that, silently.
//
// Log target: quillow_server::api::session_starts.

#include "runtime/asio.hpp"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "changes/changes.hpp"
#include "claude_desktop/read.hpp"
#include "session_starts/session_starts.hpp"

namespace quillow_server::api {
namespace asio = boost::asio;
namespace state {
struct App;
}
// The shared state's store of pending starts, under a name that this task's
// own namespace (api::session_starts) does not shadow.
namespace pending_starts = quillow_server::session_starts;
}  // namespace quillow_server::api

namespace quillow_server::api::session_starts {

using Clock = pending_starts::SessionStarts::Clock;
// The monotonic clock the steps read (a fixed one in tests).
using Now = std::function<Clock::time_point()>;

// A pending start that Claude Desktop lists: its Claude Desktop session id
// (not yet validated) and the scope of its session file.
using FoundStart = claude_desktop::read::ScopedSessionId;

// Subscribes a receiver to the broadcast of `app` at once (so every message
// sent after this call reaches it) and spawns the session-starts task on
// `executor`, detached. Never fails.
void follow_changes(std::shared_ptr<state::App> app, asio::any_io_executor executor);

// The task's body: for each "changed" message or lag report, one announce
// step, awaited before the next message is taken; other events are dropped;
// ends when the broadcast closes (never while `app` holds a sender).
asio::awaitable<void> follow_changes_loop(changes::Receiver receiver,
                                          std::shared_ptr<state::App> app, Now now);

// One announce step: when a start is pending, `announce_blocking` on the
// blocking pool; a failure is logged (`warn_if_failed`). Never fails.
asio::awaitable<void> announce_if_waiting(std::shared_ptr<state::App> app, Now now);

// The hook endpoint's request for a step, through the gate of `app`: starts
// a run on `executor` (detached) unless one is going on.
void request_announce(const std::shared_ptr<state::App>& app, const asio::any_io_executor& executor,
                      Now now);

// The blocking job: `announce_found_now` at the clock's current instant.
std::expected<void, std::string> announce_blocking(std::shared_ptr<state::App> app, const Now& now);

// Maps the pending starts to Claude Desktop's sessions at `now`: takes the
// found ones (and drops the unfound ones 120 s old or older) and sends one
// "session-started" message for each. Errors: Claude Desktop's folder cannot
// be read (nothing taken, nothing aged out), or a found session id is not a
// valid session id (no message of this step is sent; its found starts are
// gone). Blocks on Claude Desktop's files.
std::expected<void, std::string> announce_found_now(state::App& app, Clock::time_point now);

// The event texts of `found`, in order; the first error ends it.
std::expected<std::vector<std::string>, std::string> started_events(
    const std::vector<FoundStart>& found);

// {"scope":{...},"sessionId":"local_..."}, compact; or "{id}: {refusal}" for
// an id that is not "local_" and a lowercase hyphenated UUID.
std::expected<std::string, std::string> started_event(const FoundStart& found);

// Logs a failed step: warning "session starts not announced: {}".
void warn_if_failed(const std::expected<void, std::string>& outcome);

}  // namespace quillow_server::api::session_starts
