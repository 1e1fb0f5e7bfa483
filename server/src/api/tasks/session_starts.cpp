/*
 * Announces recorded session starts once Claude Desktop lists them. follow_changes subscribes a
 * receiver and spawns a loop that runs one announce step per qualifying broadcast item, while
 * request_announce starts a separate run through the app's announces gate. Each step checks for a
 * pending start and, if there is one, runs announce_blocking on the blocking pool. That call reads
 * Desktop's sessions, takes the found starts, formats each as an event and sends it on the same
 * change broadcast. Every failure, including a thrown exception, ends as a logged warning.
 */
#include "tasks/session_starts.hpp"

#include <exception>
#include <utility>

#include "app_state/state.hpp"
#include "contract/records.hpp"
#include "contract/validated.hpp"
#include "expected/expected.hpp"
#include "http/error.hpp"
#include "http/pool.hpp"
#include "log/log.hpp"

namespace quillow_server::api::session_starts {
namespace {

constexpr std::string_view log_target = "quillow_server::api::session_starts";
constexpr std::string_view started_name = "session-started";

// The run the gate let in: steps until nothing is queued.
asio::awaitable<void> announce_run(std::shared_ptr<state::App> app, Now now) {
  do {
    // The first step always runs; further steps follow only while next() returns true.
    co_await announce_if_waiting(app, now);
  } while (app->announces.next());
}

}  // namespace

void follow_changes(std::shared_ptr<state::App> app, asio::any_io_executor executor) {
  // Subscribing here, before the spawn, means messages sent before the loop's first receive still
  // reach it.
  changes::Receiver receiver = app->changes.subscribe();
  asio::co_spawn(executor, follow_changes_loop(std::move(receiver), std::move(app), &Clock::now),
                 asio::detached);
}

asio::awaitable<void> follow_changes_loop(changes::Receiver receiver,
                                          std::shared_ptr<state::App> app, Now now) {
  const std::string_view changed = app->changes.event();
  for (;;) {
    const changes::Received item = co_await receiver.async_recv();
    if (std::holds_alternative<changes::Closed>(item)) co_return;
    const auto* message = std::get_if<changes::Message>(&item);
    // Only Messages with another event name are skipped; any non-Message, non-Closed item also
    // triggers a step.
    if (message != nullptr && message->event != changed) continue;
    co_await announce_if_waiting(app, now);
  }
}

asio::awaitable<void> announce_if_waiting(std::shared_ptr<state::App> app, Now now) {
  try {
    // When nothing is pending, the step returns without touching the blocking pool.
    if (!app->session_starts.is_waiting()) co_return;
    // Named, as scripts/check-co-await.sh requires of what an awaiting
    // statement passes.
    auto job = [app,
                now]() mutable -> std::expected<std::expected<void, std::string>, error::ApiError> {
      return announce_blocking(std::move(app), now);
    };
    // The outcome nests two errors: the outer one from run_on, the inner one from
    // announce_blocking; both are logged the same way.
    auto outcome = co_await run_on(app->pools.blocking, std::move(job));
    if (!outcome) {
      warn_if_failed(std::unexpected(std::string(outcome.error().text())));
    } else {
      warn_if_failed(*outcome);
    }
  } catch (const std::exception& e) {
    warn_if_failed(std::unexpected(std::string(e.what())));
  }
}

void request_announce(const std::shared_ptr<state::App>& app, const asio::any_io_executor& executor,
                      Now now) {
  // enter() returning false means a run is already going, so nothing is spawned.
  if (app->announces.enter())
    asio::co_spawn(executor, announce_run(app, std::move(now)), asio::detached);
}

std::expected<void, std::string> announce_blocking(std::shared_ptr<state::App> app,
                                                   const Now& now) {
  auto outcome = announce_found_now(*app, now());
  // Drops the job's reference to app on the pool thread before returning.
  app.reset();
  return outcome;
}

std::expected<void, std::string> announce_found_now(state::App& app, Clock::time_point now) {
  auto known = app.desktop.sessions_by_cli_id();
  if (!known) {
    // Worded as the routes answer the same failure.
    return std::unexpected(std::string(error::ApiError::from_read_error(known.error()).text()));
  }
  const std::vector<FoundStart> found = app.session_starts.take_found(now, *known);
  // A bad id fails here after take_found has already removed the found starts, so none of this
  // step's messages go out.
  VELQUIN_TRY_ASSIGN(auto texts, started_events(found));
  for (auto& text : texts)
    (void)app.changes.send(changes::Message{started_name, std::move(text)});
  return {};
}

std::expected<std::vector<std::string>, std::string> started_events(
    const std::vector<FoundStart>& found) {
  std::vector<std::string> texts;
  texts.reserve(found.size());
  for (const auto& start : found) {
    VELQUIN_TRY_ASSIGN(auto text, started_event(start));
    texts.push_back(std::move(text));
  }
  return texts;
}

std::expected<std::string, std::string> started_event(const FoundStart& found) {
  auto id = contract::SessionId::try_from(found.session_id);
  if (!id) return std::unexpected(found.session_id + ": " + id.error().text());
  std::string text;
  text.reserve(128);
  contract::write_compact(
      text, contract::SessionStartedEvent{.scope = found.scope, .session_id = std::move(*id)});
  return text;
}

void warn_if_failed(const std::expected<void, std::string>& outcome) {
  if (!outcome) log::logger(log_target)->warn("session starts not announced: {}", outcome.error());
}

}  // namespace quillow_server::api::session_starts
