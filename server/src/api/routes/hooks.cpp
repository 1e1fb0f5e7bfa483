/*
 * Installs or removes this application's hook entries. Both handlers pass a Change to
 * change_hooks, which runs change_hooks_blocking on the blocking pool and answers 204.
 */
#include "routes/hooks.hpp"

#include <utility>

#include "routes/routes.hpp"

namespace quillow_server::api::routes {

std::expected<void, error::ApiError> change_hooks_blocking(state::App& app, Change change) {
  auto done =
      change == Change::install ? app.claude_code_hooks.install() : app.claude_code_hooks.remove();
  if (!done) return std::unexpected(error::ApiError::from_io_error(done.error()));
  // Notifies only on success; a failure answers 500 and announces nothing.
  app.changes.notify();
  return {};
}

asio::awaitable<Result> change_hooks(state::AppHandle app, Change change) {
  co_return co_await routes::answer(app, http::status::no_content, change_hooks_blocking, change);
}

asio::awaitable<Result> install_hooks(state::AppHandle app, Request&) {
  auto answer = co_await change_hooks(app, Change::install);
  co_return answer;
}

asio::awaitable<Result> remove_hooks(state::AppHandle app, Request&) {
  auto answer = co_await change_hooks(app, Change::remove);
  co_return answer;
}

}  // namespace quillow_server::api::routes
