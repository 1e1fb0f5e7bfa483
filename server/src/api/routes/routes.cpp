/*
 * Resolves the scope a request works in and appends activity entries. scope_of reads a Claude
 * Desktop snapshot and chooses among its scope summaries. record and record_async both build an
 * entry with a fresh random id and the current time; they differ only in how they wait for the
 * activity log's writer.
 */
#include "routes/routes.hpp"

#include <string>
#include <utility>

#include "claude_desktop/read.hpp"
#include "expected/expected.hpp"
#include "http/extract.hpp"
#include "json/record.hpp"
#include "json/uuid.hpp"
#include "log/log.hpp"
#include "time/time.hpp"

namespace quillow_server::api::routes {
namespace {

constexpr std::string_view log_target = "quillow_server::api::routes";

}  // namespace

// ---- Scope and activity helpers.

std::optional<contract::Scope> named_scope(std::string_view text) {
  // Only the first "/" splits the text, so everything after it must parse as a single UUID.
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto account = json::Uuid::parse(text.substr(0, slash));
  if (!account) return std::nullopt;
  auto org = json::Uuid::parse(text.substr(slash + 1));
  if (!org) return std::nullopt;
  return contract::Scope{.account_id = *account, .org_id = *org};
}

std::expected<contract::Scope, error::ApiError> scope_of(const state::App& app,
                                                         const contract::ScopeQuery& query) {
  auto snapshot = app.desktop.snapshot();
  if (!snapshot) return std::unexpected(error::ApiError::from_read_error(snapshot.error()));
  // chosen_scope receives the pair the query names, or none, and gives none only when it finds
  // nothing to choose; that case answers 404.
  auto chosen = claude_desktop::read::chosen_scope((*snapshot)->summaries, requested_scope(query));
  if (!chosen) return std::unexpected(error::ApiError::not_found());
  return std::move(*chosen);
}

namespace {

activity::Stored new_entry(activity::Happened happened) {
  contract::Timestamp at = time::now();
  return activity::Stored{
      .happened = std::move(happened), .id = json::Uuid::random_v4(), .at = std::move(at)};
}

// A failed append is logged and swallowed, so recording never changes a route's answer.
void log_unrecorded(const std::expected<void, json_store::IoError>& appended) {
  if (!appended)
    log::logger(log_target)->warn("activity not recorded: {}", appended.error().message);
}

}  // namespace

void record(state::App& app, activity::Happened happened) {
  log_unrecorded(app.activity.append(new_entry(std::move(happened))));
}

asio::awaitable<void> record_async(const state::AppHandle& app, activity::Happened happened) {
  using Appended = std::expected<void, json_store::IoError>;
  // The lambda holds `happened` by reference; async_initiate runs it before the coroutine
  // suspends, so the entry is built while that parameter is still alive.
  auto initiate = [&](auto handler) {
    app->activity.append_then(
        new_entry(std::move(happened)), [handler = std::move(handler)](Appended done) mutable {
          // Told on the writer's thread; the coroutine goes on on its own.
          auto executor = asio::get_associated_executor(handler);
          // Posting to the handler's executor resumes the coroutine there rather than on the
          // writer's thread, which would otherwise run the rest of the route.
          asio::post(executor, [handler = std::move(handler), done = std::move(done)]() mutable {
            std::move(handler)(std::move(done));
          });
        });
  };
  const Appended appended =
      co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Appended)>(
          initiate, asio::use_awaitable);
  // Runs after resumption on the coroutine's executor, so a warning is logged there and not on the
  // writer's thread.
  log_unrecorded(appended);
}

}  // namespace quillow_server::api::routes
