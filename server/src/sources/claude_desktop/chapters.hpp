#pragma once

// The user's chapter edits of each session, as Claude Desktop keeps them (its
// Local Storage item "epitaxy-chapters-v2").

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "claude_desktop/schema.hpp"
#include "json/error.hpp"

namespace quillow_server::claude_desktop::chapters {

// A chapter the user added after message `after_id`.
struct UserChapter {
  std::string id;
  std::string after_id;
  std::string title;

  friend bool operator==(const UserChapter&, const UserChapter&) = default;
};

// One session's edits; the empty value stands for a session without edits.
struct SessionChapters {
  std::vector<UserChapter> user_chapters;                // stored order
  std::unordered_map<std::string, std::string> renames;  // chapter id -> new title
  std::unordered_set<std::string> hidden;                // hidden chapter ids

  // Takes the user chapters as they are; keeps only the renames whose value
  // and the hidden items that are JSON strings.
  static SessionChapters from_stored(schema::StoredSessionChapters stored);

  friend bool operator==(const SessionChapters&, const SessionChapters&) = default;
};

// Session id -> its edits.
using ChaptersMap = std::unordered_map<std::string, SessionChapters>;

// The item's text, or none when the item is absent (the empty map). A text
// that does not fit the item's format gives the reader's error.
std::expected<ChaptersMap, json::Error> load(std::optional<std::string_view> text);

}  // namespace quillow_server::claude_desktop::chapters
