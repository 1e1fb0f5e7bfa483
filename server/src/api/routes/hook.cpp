/*
 * Reads Claude Code hook posts and applies them. read_hook_input takes a JSON object through
 * hook_shape or an array by position; both forms store fields through read_hook_field, using
 * indices in hook_fields order. take_hook then records a fresh start, logs a prompt submission and
 * logs a changed status, notifying after each entry it records. hook answers 204 only after all of
 * that is done.
 */
#include "routes/hook.hpp"

#include <optional>
#include <string>
#include <utility>

#include "activity/activity.hpp"
#include "expected/expected.hpp"
#include "http/extract.hpp"
#include "json/record.hpp"
#include "requests/requests.hpp"
#include "routes/routes.hpp"
#include "tasks/session_starts.hpp"

namespace quillow_server::api::routes {
namespace {

// ---- The hook post's body.

constexpr json::Field hook_fields[] = {
    {"session_id", json::Presence::required}, {"hook_event_name", json::Presence::required},
    {"source", json::Presence::optional},     {"prompt", json::Presence::optional},
    {"prompt_id", json::Presence::optional},
};
// Unknown members are ignored; the field index passed to the callback is the member's position in
// hook_fields.
constexpr json::RecordShape hook_shape{
    .name = "HookInput", .fields = hook_fields, .unlisted = json::Unlisted::ignore};
// The array form may stop after the required elements.
constexpr std::size_t hook_required = 2;

// field indexes hook_fields: 0 and 1 are the required ids, 2 is the source, 3 is the prompt, and
// any other index is the prompt id.
json::Status read_hook_field(json::TextSource& source, std::size_t field,
                             hook_input::HookInput& out) {
  switch (field) {
    case 0:
      return json::store(source.read_string(), out.session_id);
    case 1:
      return json::store(source.read_string(), out.hook_event_name);
    case 2: {
      VELQUIN_TRY_ASSIGN(const auto text, source.read_string());
      // The source text goes through hook_source_from and is not stored as read.
      out.source = hook_input::hook_source_from(text);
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
    VELQUIN_TRY_ASSIGN(const bool more, reader.next_element());
    if (!more) {
      // Running out after the required elements ends the loop and still checks the array's close.
      // Example: ["s","UserPromptSubmit"] runs out at i=2 and is taken; ["s"] runs out at i=1 and
      // is refused as "invalid length 1".
      if (i >= hook_required) break;
      (void)reader.end_array();
      return std::unexpected(reader.error_here("invalid length " + std::to_string(i) +
                                               ", expected struct HookInput with 5 elements"));
    }
    if (i >= hook_required) {
      // Only optional positions take null, which leaves that field unset; errors carry the
      // element's index in their path.
      auto null = source.take_null();
      if (!null) return std::unexpected(std::move(null.error().within(json::PathSegment::at(i))));
      if (*null) continue;
    }
    if (auto ok = read_hook_field(source, i, out); !ok)
      return std::unexpected(std::move(ok.error().within(json::PathSegment::at(i))));
  }
  // Five elements have been read, and any further element is left for end_array to refuse.
  return reader.end_array();
}

std::expected<hook_input::HookInput, json::Error> read_hook(json::TextSource& source) {
  hook_input::HookInput out;
  json::Status done;
  // The first byte picks the form: an array is read by position, and anything else goes to
  // read_record.
  if (source.reader().peek_byte() == '[') {
    done = read_hook_array(source, out);
  } else {
    done = source.read_record(hook_shape, [&](json::TextSource& member, std::size_t field) {
      return read_hook_field(member, field, out);
    });
  }
  VELQUIN_TRY(std::move(done));
  return out;
}

}  // namespace

std::expected<hook_input::HookInput, contract::error::BodyError> read_hook_input(
    std::string_view body) {
  auto input =
      json::read_document(body, [](json::TextSource& source) { return read_hook(source); });
  if (!input) return std::unexpected(contract::error::body_error(std::move(input.error())));
  return std::move(*input);
}

asio::awaitable<void> take_hook(state::AppHandle app, hook_input::HookInput input,
                                asio::any_io_executor executor) {
  // A recorded fresh start requests an announce step on executor, which is not awaited here.
  if (app->session_starts.record(input, session_starts::Clock::now()))
    session_starts::request_announce(app, executor, &session_starts::Clock::now);
  // A session id too long for the statuses is no Claude Code session's: its
  // prompts are not logged either. A prompt id that long is left out.
  if (input.hook_event_name == "UserPromptSubmit" &&
      input.session_id.size() <= hook_input::max_id_bytes) {
    std::optional<std::string> text;
    // Only the prompt's first line is logged; with no prompt, no text is logged.
    if (input.prompt) text = requests::first_line(*input.prompt);
    std::optional<std::string> prompt_id;
    if (input.prompt_id && input.prompt_id->size() <= hook_input::max_id_bytes)
      prompt_id = std::move(input.prompt_id);
    activity::Happened started{activity::Happened::RequestStarted{
        .cli_session_id = input.session_id,
        .text = std::move(text),
        .prompt_id = std::move(prompt_id),
    }};
    co_await record_async(app, std::move(started));
    app->changes.notify();
  }
  // record gives a status only when it changed, so an unchanged status records and notifies
  // nothing.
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
  VELQUIN_CO_TRY_ASSIGN(const auto bytes, co_await extract::json_bytes(request));
  auto input = read_hook_input(bytes);
  if (!input) co_return std::unexpected(extract::body_rejection(input.error()));
  // This coroutine's executor is passed on, so the start announce is spawned on the I/O thread's
  // executor.
  const auto executor = co_await asio::this_coro::executor;
  co_await take_hook(app, std::move(*input), executor);
  co_return Response::empty();
}

}  // namespace quillow_server::api::routes
