#pragma once

// GET /api/sessions/{id}/conversation: one page of a Claude Desktop session's
// conversation, read backwards from the Claude Code transcript the session
// writes to. The newest page (no "before") also carries the session's
// chapters. Never writes, never announces.

#include "runtime/asio.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app_state/state.hpp"
#include "contract/records.hpp"
#include "http/error.hpp"
#include "http/request.hpp"

namespace quillow_server::api::routes {

// Human prompts per page.
inline constexpr std::size_t page_prompts = 10;
// The longest "before" cursor taken: a cursor is a transcript uuid, so
// anything longer cannot name an entry and is refused rather than searched for.
inline constexpr std::size_t max_before_bytes = 256;

// The transcript of a Claude Desktop session: its Claude Code session id
// ("lastAssistantCliSessionId", else "cliSessionId"), then the file of that id
// in one of the project folders. 404 when the session, its id or the file is
// missing; 500 when Claude Desktop's files cannot be read. Blocks on file
// reads.
std::expected<std::filesystem::path, error::ApiError> transcript_path(const state::App& app,
                                                                      std::string_view session_id);

// The page: path, cursor, then (newest page only) the chapter edits merged
// with the transcript's chapter marks. Blocks on file reads.
std::expected<contract::ConversationPage, error::ApiError> conversation_blocking(
    const state::App& app, std::string_view session_id, const std::optional<std::string>& before);

// The handler: path, then query; the body runs on the blocking pool.
asio::awaitable<Result> conversation(state::AppHandle app, Request& request);

}  // namespace quillow_server::api::routes
