#pragma once

// The view of one scope (a Claude account and organisation) as the sessions
// list shows it: sidebar sections, listed sessions, environments, published
// artifacts, and the Claude Code session ids of the scope's sessions.

#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "claude_desktop/chapters.hpp"
#include "claude_desktop/json_file.hpp"
#include "claude_desktop/session.hpp"
#include "claude_desktop/snapshot.hpp"
#include "claude_desktop/unread_marks.hpp"
#include "contract/sessions.hpp"
#include "contract/timestamp.hpp"

namespace quillow_server::claude_desktop::read {

// One artifact a listed session publishes.
struct PublishedListing {
  std::string session_id;
  std::string url;
  std::string title;            // "title" when not empty, else the url
  contract::Timestamp updated;  // "updatedAt" when present (0 too), else the file's last activity

  friend bool operator==(const PublishedListing&, const PublishedListing&) = default;
};

// A Claude Desktop session id with its scope.
struct ScopedSessionId {
  std::string session_id;
  contract::Scope scope;

  friend bool operator==(const ScopedSessionId&, const ScopedSessionId&) = default;
};

struct DesktopView {
  std::vector<contract::ScopeSummary> scopes;       // every scope, the snapshot's order
  std::vector<contract::Section> sections;          // display order, ("sessions", "Sessions") last
  std::vector<contract::Environment> environments;  // the account's presets, file order
  std::vector<session::DesktopSession> sessions;    // listed sessions, path order
  std::vector<PublishedListing> published;          // per session, in file order
  // Claude Code session id -> Claude Desktop session id, this scope's files
  // (untitled ones too); a later file wins.
  std::unordered_map<std::string, std::string> sessions_by_cli_id;
  std::unordered_set<std::string> other_scope_cli_ids;  // Claude Code ids of other scopes
  contract::Scope scope;
};

// The scope a request works in: the requested one when it is listed, else
// the first current one, else the first one; none when none is listed.
std::optional<contract::Scope> chosen_scope(const std::vector<contract::ScopeSummary>& summaries,
                                            const std::optional<contract::Scope>& requested);

// The view for the chosen scope (chosen_scope); none when the snapshot has
// no scope. A copy of
// the configuration's error (checked first) or the presets' error is returned
// instead of a view. Pure: reads no file, takes no lock.
std::expected<std::optional<DesktopView>, json_file::ReadError> view(
    const snapshot::Snapshot& snapshot, const std::optional<contract::Scope>& requested,
    const unread_marks::UnreadMarks& unread, const chapters::ChaptersMap& chapters);

// "{account}/{org}", both lower-case hyphenated.
std::string scope_key(const contract::Scope& scope);

}  // namespace quillow_server::claude_desktop::read
