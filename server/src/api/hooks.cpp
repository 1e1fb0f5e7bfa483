/*
 * Installs or removes the Claude Code hooks on the blocking pool and answers with an empty
 * response. Both routes share one helper that picks the operation from the Change value.
 */
#include "api/hooks.hpp"

#include <utility>

#include "api/routes.hpp"

namespace quillow_server::api::hooks {

std::expected<void, error::ApiError> change_hooks_blocking(state::App& app, Change change) {
  auto done =
      change == Change::install ? app.claude_code_hooks.install() : app.claude_code_hooks.remove();
  // A failure returns early, so change listeners are notified only after a successful install or
  // removal.
  if (!done) return std::unexpected(error::ApiError::from_io_error(done.error()));
  app.changes.notify();
  return {};
}

asio::awaitable<Result> change_hooks(state::AppHandle app, Change change) {
  auto done_job = [app, change]() -> std::expected<void, error::ApiError> {
    return change_hooks_blocking(*app, change);
  };
  auto done = co_await routes::blocking(*app, done_job);
  if (!done) co_return std::unexpected(std::move(done.error()));
  co_return Response::empty();
}

asio::awaitable<Result> install_hooks(state::AppHandle app, Request&) {
  auto answer = co_await change_hooks(app, Change::install);
  co_return answer;
}

asio::awaitable<Result> remove_hooks(state::AppHandle app, Request&) {
  auto answer = co_await change_hooks(app, Change::remove);
  co_return answer;
}

}  // namespace quillow_server::api::hooks
