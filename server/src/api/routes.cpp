/*
 * Holds the handlers for the sessions list and Claude Code's hook post, plus the helpers that
 * choose scopes and record activity. A hook body may be an object with named members or an array
 * by position. Both forms go through read_hook_field, whose field index follows hook_fields'
 * order. take_hook records a session start, a request start and a status change in turn. It awaits
 * each activity append before notifying change listeners.
 */
#include "api/routes.hpp"

#include <string>
#include <utility>

#include "api/extract.hpp"
#include "api/payload.hpp"
#include "api/session_starts.hpp"
#include "claude_desktop/read.hpp"
#include "json/record.hpp"
#include "json/uuid.hpp"
#include "log/log.hpp"
#include "requests/requests.hpp"
#include "time/time.hpp"

namespace quillow_server::api::routes {
namespace {

constexpr std::string_view log_target = "quillow_server::api::routes";

// ---- The hook post's body.

constexpr json::Field hook_fields[] = {
    {"session_id", json::Presence::required}, {"hook_event_name", json::Presence::required},
    {"source", json::Presence::optional},     {"prompt", json::Presence::optional},
    {"prompt_id", json::Presence::optional},
};
// Object members outside hook_fields are skipped rather than refused.
constexpr json::RecordShape hook_shape{
    .name = "HookInput", .fields = hook_fields, .unlisted = json::Unlisted::ignore};
// The array form may stop after the required elements.
constexpr std::size_t hook_required = 2;

// The index is the position in hook_fields; any index past 3 reads prompt_id.
json::Status read_hook_field(json::TextSource& source, std::size_t field,
                             hook_input::HookInput& out) {
  switch (field) {
    case 0:
      return json::store(source.read_string(), out.session_id);
    case 1:
      return json::store(source.read_string(), out.hook_event_name);
    // The source text is mapped through hook_source_from instead of being stored as it is.
    case 2: {
      auto text = source.read_string();
      if (!text) return std::unexpected(std::move(text.error()));
      out.source = hook_input::hook_source_from(*text);
      return {};
    }
    case 3:
      return json::store(source.read_string(), out.prompt);
    default:
      return json::store(source.read_string(), out.prompt_id);
  }
}

// [session_id, hook_event_name, source?, prompt?, prompt_id?]: the optional
// elements may be null or left out; more than five elements are refused.
json::Status read_hook_array(json::TextSource& source, hook_input::HookInput& out) {
  json::Reader& reader = source.reader();
  if (auto ok = reader.begin_array(); !ok) return ok;
  for (std::size_t i = 0; i < std::size(hook_fields); ++i) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    // The array has ended. Once the two required elements are read, the loop stops and the missing
    // fields stay unset. Before that it is an error: ["abc"] gives "invalid length 1".
    if (!*more) {
      if (i >= hook_required) break;
      (void)reader.end_array();
      return std::unexpected(reader.error_here("invalid length " + std::to_string(i) +
                                               ", expected struct HookInput with 5 elements"));
    }
    // An optional element that is null is skipped, leaving its field unset.
    if (i >= hook_required) {
      auto null = source.take_null();
      if (!null) return std::unexpected(std::move(null.error().within(json::PathSegment::at(i))));
      if (*null) continue;
    }
    if (auto ok = read_hook_field(source, i, out); !ok)
      return std::unexpected(std::move(ok.error().within(json::PathSegment::at(i))));
  }
  // The loop reads at most five elements, so a sixth makes end_array fail.
  return reader.end_array();
}

std::expected<hook_input::HookInput, json::Error> read_hook(json::TextSource& source) {
  hook_input::HookInput out;
  json::Status done;
  // Only a leading '[' selects the array form; any other body is read as a record.
  if (source.reader().peek_byte() == '[') {
    done = read_hook_array(source, out);
  } else {
    done = source.read_record(hook_shape, [&](json::TextSource& member, std::size_t field) {
      return read_hook_field(member, field, out);
    });
  }
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

}  // namespace

// ---- Scope and activity helpers.

std::optional<contract::Scope> named_scope(std::string_view text) {
  // Expects "account/org", with a UUID on each side of the first slash; a missing slash or either
  // UUID failing to parse gives nullopt.
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto account = json::Uuid::parse(text.substr(0, slash));
  if (!account) return std::nullopt;
  auto org = json::Uuid::parse(text.substr(slash + 1));
  if (!org) return std::nullopt;
  return contract::Scope{.account_id = *account, .org_id = *org};
}

// Chooses among the snapshot's scope summaries. A snapshot error becomes a read error, and no
// matching scope gives 404.
std::expected<contract::Scope, error::ApiError> scope_of(const state::App& app,
                                                         const contract::ScopeQuery& query) {
  auto snapshot = app.desktop.snapshot();
  if (!snapshot) return std::unexpected(error::ApiError::from_read_error(snapshot.error()));
  auto chosen = claude_desktop::read::chosen_scope((*snapshot)->summaries, requested_scope(query));
  if (!chosen) return std::unexpected(error::ApiError::not_found());
  return std::move(*chosen);
}

namespace {

// Each entry gets a fresh random id and the current time, so two identical events still make two
// entries.
activity::Stored new_entry(activity::Happened happened) {
  contract::Timestamp at = time::now();
  return activity::Stored{
      .happened = std::move(happened), .id = json::Uuid::random_v4(), .at = std::move(at)};
}

// Append failures are only logged; callers of record and record_async never see them.
void log_unrecorded(const std::expected<void, json_store::IoError>& appended) {
  if (!appended)
    log::logger(log_target)->warn("activity not recorded: {}", appended.error().message);
}

}  // namespace

// Appends on the calling thread and waits for the write.
void record(state::App& app, activity::Happened happened) {
  log_unrecorded(app.activity.append(new_entry(std::move(happened))));
}

// Hands the append to the activity writer and suspends until its callback runs.
asio::awaitable<void> record_async(const state::AppHandle& app, activity::Happened happened) {
  using Appended = std::expected<void, json_store::IoError>;
  const Appended appended =
      co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Appended)>(
          [&](auto handler) {
            // happened is moved in while the initiating lambda runs, before the coroutine
            // suspends.
            app->activity.append_then(new_entry(std::move(happened)),
                                      [handler = std::move(handler)](Appended done) mutable {
                                        // Told on the writer's thread; the coroutine goes on on its
                                        // own.
                                        auto executor = asio::get_associated_executor(handler);
                                        // Posting to the handler's executor makes the coroutine
                                        // resume on its own executor, not on the writer's thread.
                                        asio::post(executor, [handler = std::move(handler),
                                                              done = std::move(done)]() mutable {
                                          std::move(handler)(std::move(done));
                                        });
                                      });
          },
          asio::use_awaitable);
  log_unrecorded(appended);
}

// ---- GET /api/sessions.

asio::awaitable<Result> sessions(state::AppHandle app, Request& request) {
  auto query = extract::query<contract::ScopeQuery>(request);
  if (!query) co_return std::unexpected(std::move(query.error()));
  // The JSON text is written on the pool too: a large payload is some
  // hundreds of kilobytes, and the I/O threads serve every connection.
  auto job = [app, &query]() -> std::expected<std::string, error::ApiError> {
    return payload::payload_text(*app, requested_scope(*query));
  };
  // Both reading and serialising run on the payload pool; only the finished text comes back.
  auto json = co_await run_on(app->pools.payload, job);
  if (!json) co_return std::unexpected(std::move(json.error()));
  co_return Response::json(std::move(*json));
}

// ---- POST /api/hook.

std::expected<hook_input::HookInput, contract::error::BodyError> read_hook_input(
    std::string_view body) {
  auto input =
      json::read_document(body, [](json::TextSource& source) { return read_hook(source); });
  if (!input) return std::unexpected(contract::error::body_error(std::move(input.error())));
  return std::move(*input);
}

asio::awaitable<void> take_hook(state::AppHandle app, hook_input::HookInput input,
                                asio::any_io_executor executor) {
  // When record reports a start worth announcing, the announcement is requested on this executor.
  if (app->session_starts.record(input, session_starts::Clock::now()))
    session_starts::request_announce(app, executor, &session_starts::Clock::now);
  // No temporary inside a co_await: GCC 12 would destroy it twice.
  if (input.hook_event_name == "UserPromptSubmit") {
    std::optional<std::string> text;
    if (input.prompt) text = requests::first_line(*input.prompt);
    activity::Happened started{activity::Happened::RequestStarted{
        .cli_session_id = input.session_id,
        .text = std::move(text),
        .prompt_id = input.prompt_id,
    }};
    co_await record_async(app, std::move(started));
    // Listeners are told only after the append has completed, so a refresh they trigger can find
    // the entry.
    app->changes.notify();
  }
  // An activity entry is recorded only when the status record yields a status; it crosses over by
  // word, from the contract status to the activity entry status.
  if (auto status = app->statuses.record(input)) {
    activity::Happened changed{activity::Happened::SessionStatus{
        .cli_session_id = input.session_id,
        .status = *contract::from_word<contract::ActivityEntryStatus>(contract::to_word(*status)),
    }};
    co_await record_async(app, std::move(changed));
    app->changes.notify();
  }
}

asio::awaitable<Result> hook(state::AppHandle app, Request& request) {
  auto bytes = co_await extract::json_bytes(request);
  if (!bytes) co_return std::unexpected(std::move(bytes.error()));
  auto input = read_hook_input(*bytes);
  if (!input) co_return std::unexpected(extract::body_rejection(input.error()));
  // take_hook needs the executor to schedule the session-start announcement.
  const auto executor = co_await asio::this_coro::executor;
  co_await take_hook(app, std::move(*input), executor);
  co_return Response::empty();
}

}  // namespace quillow_server::api::routes
