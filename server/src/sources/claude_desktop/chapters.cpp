/*
 * Turns Claude Desktop's stored chapter edits into per-session values: load parses the item text
 * and converts each session with from_stored.
 */
#include "claude_desktop/chapters.hpp"

#include <utility>

namespace quillow_server::claude_desktop::chapters {

SessionChapters SessionChapters::from_stored(schema::StoredSessionChapters stored) {
  SessionChapters out;
  out.user_chapters.reserve(stored.user_chapters.size());
  for (auto& c : stored.user_chapters) {
    out.user_chapters.push_back(
        UserChapter{std::move(c.id), std::move(c.after_id), std::move(c.title)});
  }
  // Entries are in file order; a chapter id given twice keeps its last value.
  for (auto& [id, value] : stored.renames) {
    if (value.is_string()) {
      out.renames.insert_or_assign(std::move(id), std::move(value.as_string()));
    } else {
      // A non-string value cancels any rename that an earlier entry for the same id had set.
      out.renames.erase(id);
    }
  }
  for (auto& item : stored.hidden) {
    // Non-string items are dropped, and repeated ids collapse into one in the set.
    if (item.is_string()) out.hidden.insert(std::move(item.as_string()));
  }
  return out;
}

std::expected<ChaptersMap, json::Error> load(std::optional<std::string_view> text) {
  // An absent item means no edits at all, not an error.
  if (!text) return ChaptersMap{};
  auto item = schema::read<schema::DesktopChapters>(*text);
  if (!item) return std::unexpected(std::move(item.error()));
  ChaptersMap map;
  for (auto& [id, stored] : item->state.by_session) {
    map.insert_or_assign(std::move(id), SessionChapters::from_stored(std::move(stored)));
  }
  return map;
}

}  // namespace quillow_server::claude_desktop::chapters
