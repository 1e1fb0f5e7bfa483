/*
 * Shows or pins a reply in Claude Desktop. The handlers read the session and message ids, and pin
 * also reads the wanted state from the body. act_in_claude finds the reply's model message ids
 * from the transcript on the blocking pool, through desktop_ids and reply_ids. It then drives
 * Claude Desktop's UI on the automation thread, and a UI failure answers 409 with its text.
 */
#include "routes/in_claude.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "conversation/messages.hpp"
#include "conversation/schema.hpp"
#include "conversation/transcript_file.hpp"
#include "expected/expected.hpp"
#include "http/extract.hpp"
#include "routes/conversation.hpp"
#include "routes/routes.hpp"
#include "routes/send.hpp"

namespace quillow_server::api::routes {
namespace {

// Keeps first-seen order; an id that several entries share is listed once.
void add_once(std::vector<std::string>& ids, const std::string& id) {
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

// Gives the model's message id, only for assistant entries that carry a message.
std::optional<std::string> model_message_id(const conversation::schema::Entry& entry) {
  if (entry.type != "assistant" || !entry.message) return std::nullopt;
  return entry.message->id;
}

}  // namespace

std::expected<std::vector<std::string>, std::error_code> reply_ids(
    const std::filesystem::path& transcript, std::string_view message_id) {
  // Scans the transcript forwards, skipping entries that fail to read and sidechain entries. Until
  // the entry whose uuid is message_id appears, only the latest user prompt id is tracked, and
  // that prompt id then fixes the turn. Later entries are collected until a human prompt appears
  // or the prompt id changes.
  std::vector<std::string> ids;
  std::optional<std::string> current_prompt;
  std::optional<std::string> turn_prompt;
  bool found = false;
  auto read = conversation::for_each_line(transcript, [&](std::string_view line) {
    auto entry = conversation::schema::read_entry(line);
    if (!entry || entry->is_sidechain) return true;
    // This is tracked before the found check, so the prompt in force when the target appears is
    // known.
    if (entry->type == "user" && entry->prompt_id) current_prompt = entry->prompt_id;
    if (!found) {
      if (entry->uuid != message_id) return true;
      found = true;
      // A target that is not an assistant entry gives its own uuid as the only id and stops the
      // scan.
      if (entry->type != "assistant") {
        ids.emplace_back(message_id);
        return false;
      }
      turn_prompt = current_prompt;
      if (auto id = model_message_id(*entry)) add_once(ids, *id);
      return true;
    }
    // Example: target A (message m1) under prompt p1, then B (m1), C (m2), then a human prompt.
    // The ids are [m1, m2], and the scan stops at the prompt.
    if (conversation::is_human_prompt(*entry) || current_prompt != turn_prompt) return false;
    if (auto id = model_message_id(*entry)) add_once(ids, *id);
    return true;
  });
  // A read failure discards what was collected; a uuid that was never found leaves the list empty.
  if (!read) return std::unexpected(read.error());
  return ids;
}

std::expected<std::vector<std::string>, error::ApiError> desktop_ids(const state::App& app,
                                                                     std::string_view session,
                                                                     std::string_view message_id) {
  VELQUIN_TRY_ASSIGN(const auto path, transcript_path(app, session));
  auto ids = reply_ids(path, message_id);
  if (!ids) return std::unexpected(error::ApiError::from_io_error(ids.error()));
  // An empty list means no entry had that uuid, so the answer is 404.
  if (ids->empty()) return std::unexpected(error::ApiError::not_found());
  return std::move(*ids);
}

namespace {

// What to do with the reply once its ids are known.
struct Action {
  bool pin = false;     // false: show
  bool pinned = false;  // the wanted state, for a pin
};

// Looks the ids up on the blocking pool, then drives Claude Desktop on the
// automation's thread (each step a named local: see routes::answer).
asio::awaitable<Result> act_in_claude(state::AppHandle app,
                                      const contract::SessionMessageParams& params, Action action) {
  // Both lambdas take params, and drive also ids, by reference; each is awaited within this frame
  // while those objects still live.
  auto look_up = [app, &params]() -> std::expected<std::vector<std::string>, error::ApiError> {
    return desktop_ids(*app, params.id.text(), params.message_id.text());
  };
  VELQUIN_CO_TRY_ASSIGN(const auto ids, co_await routes::blocking(*app, look_up));
  auto drive = [app, &params, &ids, action]() -> std::expected<void, error::ApiError> {
    auto acted = action.pin ? app->claude_ui.set_pinned(params.id, ids, action.pinned)
                            : app->claude_ui.show(params.id, ids);
    if (!acted) {
      // Any failure from the UI automation becomes 409 with the automation's own text.
      return std::unexpected(error::ApiError::status(http::status::conflict, acted.error().text()));
    }
    return {};
  };
  VELQUIN_CO_TRY(co_await on_automation(*app, drive));
  co_return Response::empty();
}

}  // namespace

asio::awaitable<Result> show(state::AppHandle app, Request& request) {
  VELQUIN_CO_TRY_ASSIGN(const auto params, extract::path<contract::SessionMessageParams>(request));
  const Action show_it{};
  co_return co_await act_in_claude(app, params, show_it);
}

asio::awaitable<Result> pin(state::AppHandle app, Request& request) {
  VELQUIN_CO_TRY_ASSIGN(const auto params, extract::path<contract::SessionMessageParams>(request));
  VELQUIN_CO_TRY_ASSIGN(const auto body,
                        co_await extract::json<contract::ReplyPinRequest>(request));
  // A default Action shows the reply; pin carries the body's wanted pinned state.
  const Action pin_it{.pin = true, .pinned = body.pinned};
  co_return co_await act_in_claude(app, params, pin_it);
}

}  // namespace quillow_server::api::routes
