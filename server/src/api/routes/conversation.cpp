/*
 * Serves one page of a session's conversation. The handler checks the path id and the "before"
 * cursor, then runs conversation_blocking on the blocking pool through routes::answer.
 * conversation_blocking finds the transcript with transcript_path and reads a page of page_prompts
 * human prompts. Only the newest page also gets chapters, built from the session's chapter edits
 * and the transcript's marks.
 */
#include "routes/conversation.hpp"

#include <utility>
#include <vector>

#include "chapters/chapters.hpp"
#include "conversation/marks.hpp"
#include "conversation/page.hpp"
#include "conversation/transcript_of.hpp"
#include "expected/expected.hpp"
#include "http/extract.hpp"
#include "routes/routes.hpp"

namespace quillow_server::api::routes {

std::expected<std::filesystem::path, error::ApiError> transcript_path(const state::App& app,
                                                                      std::string_view session_id) {
  auto cli_id = app.desktop.transcript_id_of(session_id);
  if (!cli_id) return std::unexpected(error::ApiError::from_read_error(cli_id.error()));
  // The read worked but the session holds no Claude Code id, so the answer is 404 rather than a
  // read error.
  if (!cli_id->has_value()) return std::unexpected(error::ApiError::not_found());
  auto path = conversation::transcript_of(app.projects_dir, **cli_id);
  // transcript_of gives none when no project folder holds that id's file.
  if (!path) return std::unexpected(error::ApiError::not_found());
  return std::move(*path);
}

std::expected<contract::ConversationPage, error::ApiError> conversation_blocking(
    const state::App& app, std::string_view session_id, const std::optional<std::string>& before) {
  VELQUIN_TRY_ASSIGN(const auto path, transcript_path(app, session_id));
  auto page = conversation::read_page(path, before, page_prompts);
  if (!page) return std::unexpected(error::ApiError::from_io_error(page.error()));
  // An older page returns here, so paging backwards never reads the chapter edits or the marks.
  if (before) return std::move(*page);

  const auto edits = app.desktop.chapters_of(session_id);
  std::vector<std::string> after_ids;
  after_ids.reserve(edits.user_chapters.size());
  for (const auto& chapter : edits.user_chapters)
    after_ids.push_back(chapter.after_id);
  // Marks are looked up only for the entries that user chapters sit after, in the order of
  // user_chapters.
  auto marks = conversation::marks::read_marks(path, after_ids);
  if (!marks) return std::unexpected(error::ApiError::from_io_error(marks.error()));
  page->chapters = chapters::chapters_of(edits, *marks);
  return std::move(*page);
}

asio::awaitable<Result> conversation(state::AppHandle app, Request& request) {
  VELQUIN_CO_TRY_ASSIGN(const auto params, extract::path<contract::SessionIdParams>(request));
  VELQUIN_CO_TRY_ASSIGN(const auto query, extract::query<contract::ConversationQuery>(request));
  // The cursor is checked before the blocking pool is used, and the refusal names the "before"
  // member as a query error.
  if (query.before && query.before->size() > max_before_bytes) {
    contract::error::QueryError refused{{json::PathSegment::member("before")},
                                        "invalid value: longer than 256 bytes"};
    co_return std::unexpected(error::ApiError::from_query_rejection(refused));
  }
  co_return co_await routes::answer(app, http::status::ok, conversation_blocking, params.id.text(),
                                    query.before);
}

}  // namespace quillow_server::api::routes
