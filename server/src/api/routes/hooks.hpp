#pragma once

// PUT and DELETE /api/claude-code-hooks: this application's hook entries in
// Claude Code's settings file, switched on and off from the page.

#include "runtime/asio.hpp"

#include <expected>

#include "app_state/state.hpp"
#include "http/error.hpp"
#include "http/request.hpp"

namespace quillow_server::api::routes {

enum class Change { install, remove };

// Installs or removes the entries; announces "changed" on success. The
// settings file that cannot be read, has the wrong shape or cannot be
// written gives 500 with its error's text. Blocks on the file.
std::expected<void, error::ApiError> change_hooks_blocking(state::App& app, Change change);

// Runs the body on the blocking pool and answers 204. Query and body are
// not read.
asio::awaitable<Result> change_hooks(state::AppHandle app, Change change);

asio::awaitable<Result> install_hooks(state::AppHandle app, Request& request);
asio::awaitable<Result> remove_hooks(state::AppHandle app, Request& request);

}  // namespace quillow_server::api::routes
