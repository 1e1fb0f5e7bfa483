#pragma once

// Which sessions Claude Desktop marks unread (its Local Storage item
// "epitaxy-unread-v1").

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "json/error.hpp"

namespace quillow_server::claude_desktop::unread_marks {

struct UnreadMarks {
  std::unordered_set<std::string> unread;           // "unreadIds": unread unless focused since
  std::unordered_set<std::string> explicit_unread;  // "explicitUnreadIds": unread, no condition

  // The item's text, or none when the item is absent (empty marks). A text
  // that does not fit {"state":{"unreadIds":[..],"explicitUnreadIds"?:[..]}}
  // gives the reader's error.
  static std::expected<UnreadMarks, json::Error> load(std::optional<std::string_view> text);

  // Explicitly unread; or marked unread and not focused after its last turn
  // edge: lastFocusedAt (0 when absent) <= lastTurnEdgeAt (+infinity when
  // absent). Equal times count as unread.
  bool is_unread(const std::string& id, std::optional<double> last_focused_at,
                 std::optional<double> last_turn_edge_at) const;

  friend bool operator==(const UnreadMarks&, const UnreadMarks&) = default;
};

}  // namespace quillow_server::claude_desktop::unread_marks
