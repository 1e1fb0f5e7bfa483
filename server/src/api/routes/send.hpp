#pragma once

// PUT /api/comments/{id}/send: types a comment on a session, with its files,
// into that session's message box in Claude Desktop, then records when it was
// sent and announces "changed".
//
// The store work runs on the general blocking pool; the typing runs on the
// automation's own thread (claude_app::ClaudeUi::executor), where sends, shows
// and pins queue one after another without holding the general pool.

#include "runtime/asio.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app_state/state.hpp"
#include "contract/records.hpp"
#include "http/error.hpp"
#include "http/pool.hpp"
#include "http/request.hpp"

namespace quillow_server::api::routes {

// A comment on a session, found in its scope.
struct SessionComment {
  contract::Comment comment;
  contract::SessionId session;
  contract::Scope scope;
};

// The comment with `id` in the resolved scope: 404 when none; 400 "only a
// comment on a session can be sent to it" when it targets an artifact.
std::expected<SessionComment, error::ApiError> session_comment(state::App& app,
                                                               const contract::ScopeQuery& query,
                                                               const json::Uuid& id);

// The path of one attached file in the attachment store: 409 "{name} is no
// longer kept, so nothing was sent." when it is gone.
std::expected<std::filesystem::path, error::ApiError> kept_file(const state::App& app,
                                                                const contract::FileRef& ref);
// Every attached file in the comment's order; the first missing one ends it.
std::expected<std::vector<std::filesystem::path>, error::ApiError> kept_files(
    const state::App& app, const std::vector<contract::FileRef>& refs);

// Runs `job` (returning std::expected<T, ApiError>) on the automation's
// thread and resumes on the caller's executor; an exception becomes 500.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> on_automation(state::App& app, F job);

asio::awaitable<Result> send_comment(state::AppHandle app, Request& request);

// ---- implementation

template <class F>
asio::awaitable<std::invoke_result_t<F&>> on_automation(state::App& app, F job) {
  const auto where = app.claude_ui.executor();
  auto result = co_await run_on(where, std::move(job));
  co_return result;
}

}  // namespace quillow_server::api::routes
