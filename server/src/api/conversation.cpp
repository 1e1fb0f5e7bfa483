/*
 * Serves one page of a Claude Desktop session's conversation. The session id is mapped to its
 * Claude Code transcript id, the transcript file is found under the projects folder, and a page of
 * it is read on the blocking pool. Only the first page, asked for without `before`, also gets its
 * chapters, built from the desktop's chapter edits and the marks read from the transcript.
 */
#include "api/conversation.hpp"

#include <utility>
#include <vector>

#include "api/extract.hpp"
#include "api/routes.hpp"
#include "chapters/chapters.hpp"
#include "conversation/marks.hpp"
#include "conversation/page.hpp"
#include "conversation/transcript_of.hpp"

namespace quillow_server::api::conversation {

std::expected<std::filesystem::path, error::ApiError> transcript_path(const state::App& app,
                                                                      std::string_view session_id) {
  auto cli_id = app.desktop.transcript_id_of(session_id);
  // A failure reading the desktop's data is an error of its own; a session with no transcript id
  // is not_found.
  if (!cli_id) return std::unexpected(error::ApiError::from_read_error(cli_id.error()));
  if (!cli_id->has_value()) return std::unexpected(error::ApiError::not_found());
  auto path = ::quillow_server::conversation::transcript_of(app.projects_dir, **cli_id);
  // A transcript id whose file is not found under the projects folder is not_found too.
  if (!path) return std::unexpected(error::ApiError::not_found());
  return std::move(*path);
}

std::expected<contract::ConversationPage, error::ApiError> conversation_blocking(
    const state::App& app, std::string_view session_id, const std::optional<std::string>& before) {
  auto path = transcript_path(app, session_id);
  if (!path) return std::unexpected(std::move(path.error()));
  auto page = ::quillow_server::conversation::read_page(*path, before, page_prompts);
  if (!page) return std::unexpected(error::ApiError::from_io_error(page.error()));
  // A page with a `before` cursor is returned without chapters; chapters are only built for the
  // first page.
  if (before) return std::move(*page);

  const auto edits = app.desktop.chapters_of(session_id);
  // Collects each user chapter's after_id, in chapter order, for read_marks on the same
  // transcript.
  std::vector<std::string> after_ids;
  after_ids.reserve(edits.user_chapters.size());
  for (const auto& chapter : edits.user_chapters)
    after_ids.push_back(chapter.after_id);
  auto marks = ::quillow_server::conversation::marks::read_marks(*path, after_ids);
  if (!marks) return std::unexpected(error::ApiError::from_io_error(marks.error()));
  // The chapters combine the edits with the marks found; a failure reading the marks fails the
  // whole page.
  page->chapters = ::quillow_server::chapters::chapters_of(edits, *marks);
  return std::move(*page);
}

asio::awaitable<Result> conversation(state::AppHandle app, Request& request) {
  auto params = extract::path<contract::SessionIdParams>(request);
  if (!params) co_return std::unexpected(std::move(params.error()));
  auto query = extract::query<contract::ConversationQuery>(request);
  if (!query) co_return std::unexpected(std::move(query.error()));
  // A cursor longer than max_before_bytes is refused before any file work, with a query error that
  // names the `before` member.
  if (query->before && query->before->size() > max_before_bytes) {
    contract::error::QueryError refused{{json::PathSegment::member("before")},
                                        "invalid value: longer than 256 bytes"};
    co_return std::unexpected(error::ApiError::from_query_rejection(refused));
  }
  // params and query are captured by reference: they live in this coroutine's frame until the
  // co_await below returns; the handle is copied so the App outlives the job.
  auto page_job = [app, &params,
                   &query]() -> std::expected<contract::ConversationPage, error::ApiError> {
    return conversation_blocking(*app, params->id.text(), query->before);
  };
  auto page = co_await routes::blocking(*app, page_job);
  if (!page) co_return std::unexpected(std::move(page.error()));
  co_return Response::json(contract::to_compact(*page));
}

}  // namespace quillow_server::api::conversation
