#include "claude_desktop/unread_marks.hpp"

#include <limits>

#include "claude_desktop/schema.hpp"

namespace quillow_server::claude_desktop::unread_marks {

std::expected<UnreadMarks, json::Error> UnreadMarks::load(std::optional<std::string_view> text) {
  if (!text) return UnreadMarks{};
  auto item = schema::read<schema::DesktopUnread>(*text);
  if (!item) return std::unexpected(std::move(item.error()));
  UnreadMarks marks;
  for (auto& id : item->state.unread_ids)
    marks.unread.insert(std::move(id));
  for (auto& id : item->state.explicit_unread_ids)
    marks.explicit_unread.insert(std::move(id));
  return marks;
}

bool UnreadMarks::is_unread(const std::string& id, std::optional<double> last_focused_at,
                            std::optional<double> last_turn_edge_at) const {
  if (!explicit_unread.empty() && explicit_unread.contains(id)) return true;
  if (unread.empty() || !unread.contains(id)) return false;
  return last_focused_at.value_or(0.0) <=
         last_turn_edge_at.value_or(std::numeric_limits<double>::infinity());
}

}  // namespace quillow_server::claude_desktop::unread_marks
