#pragma once

// The records of Claude Desktop's files, read strictly: unknown members are
// ignored, a member given twice or of the wrong type fails, an optional member
// absent or null reads as none, and the first faulty value fails the whole
// record. Records of the session files and of the three configuration files
// are also accepted in array form (one value per member, in member order).
// Each record names itself "struct <Name>" in the reader's messages.
//
// Map keys given twice take the last value; unknown members given twice are
// ignored (only a record's own members must be unique).

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/error.hpp"
#include "json/value.hpp"

namespace quillow_server::claude_desktop::schema {

// ---- Session files (claude-code-sessions/<account>/<org>/local_*.json).

struct SpawnedFrom {
  std::string session_id;  // "sessionId"
};

struct PublishedArtifact {
  std::string url;                   // "url"
  std::optional<std::string> title;  // "title"
  std::optional<double> updated_at;  // "updatedAt", Unix milliseconds
};

struct SessionFile {
  std::string session_id;                                             // "sessionId"
  std::optional<std::string> title;                                   // "title"
  std::optional<bool> is_archived;                                    // "isArchived"
  double last_activity_at = 0;                                        // "lastActivityAt", required
  std::optional<double> last_focused_at;                              // "lastFocusedAt"
  std::optional<double> last_turn_edge_at;                            // "lastTurnEdgeAt"
  std::optional<double> created_at;                                   // "createdAt"
  std::optional<SpawnedFrom> spawned_from;                            // "spawnedFrom"
  std::optional<std::string> forked_from_session_id;                  // "forkedFromSessionId"
  std::optional<std::string> origin_cwd;                              // "originCwd"
  std::optional<std::string> cwd;                                     // "cwd"
  std::optional<std::string> started_from_environment_id;             // "startedFromEnvironmentId"
  std::optional<std::string> cli_session_id;                          // "cliSessionId"
  std::optional<std::string> last_assistant_cli_session_id;           // "lastAssistantCliSessionId"
  std::optional<std::vector<PublishedArtifact>> published_artifacts;  // "publishedArtifacts"
};

// ---- "claude_desktop_config.json".

struct SidebarSection {
  std::string id;                   // "id"
  std::string kind;                 // "kind"; only "manual" is listed
  std::optional<std::string> name;  // "name"
  double order = 0;                 // "order", required
  std::optional<bool> shown;        // "shown"; false hides
};

struct CodeSections {
  std::vector<SidebarSection> sections;  // "sections"
};

struct GroupScopes {
  std::unordered_map<std::string, std::string> assignments;  // "assignments"
};

struct EpitaxyPrefs {
  // Keyed by scope key "{account}/{org}".
  std::optional<std::unordered_map<std::string, CodeSections>>
      code_sections;  // "dframe-code-sections"
  std::optional<std::unordered_map<std::string, GroupScopes>>
      group_scopes;  // "dframe-group-scopes"
};

struct Preferences {
  std::optional<EpitaxyPrefs> epitaxy_prefs;  // "epitaxyPrefs"
};

struct DesktopConfig {
  std::optional<Preferences> preferences;  // "preferences"
};

// ---- "ccd-session-presets.json".

struct PresetTarget {
  std::string kind;                // "kind"; "local" gives the environment a folder
  std::optional<std::string> cwd;  // "cwd"
};

struct Preset {
  std::string id;       // "id"
  std::string name;     // "name"
  PresetTarget target;  // "target"
};

struct AccountPresets {
  std::vector<Preset> presets;  // "presets"
};

struct DesktopPresets {
  std::unordered_map<std::string, AccountPresets> by_account;  // "byAccount", account UUID text
};

// ---- "config.json" (every other member ignored).

struct DesktopState {
  std::optional<std::string> last_known_account_uuid;  // "lastKnownAccountUuid"
};

// ---- Local Storage items. Here a present optional member must have its
// type (null fails); absent means empty.

struct UnreadState {
  std::vector<std::string> unread_ids;           // "unreadIds", required
  std::vector<std::string> explicit_unread_ids;  // "explicitUnreadIds"
};

struct DesktopUnread {
  UnreadState state;  // "state"
};

struct StoredUserChapter {
  std::string id;        // "id"
  std::string after_id;  // "afterId"
  std::string title;     // "title"
};

struct StoredSessionChapters {
  std::vector<std::pair<std::string, json::Value>> renames;  // "renames": chapter id -> any
  std::vector<json::Value> hidden;                           // "hidden": any values
  std::vector<StoredUserChapter> user_chapters;              // "userChapters"
};

struct ChaptersState {
  std::vector<std::pair<std::string, StoredSessionChapters>> by_session;  // "bySession"
};

struct DesktopChapters {
  ChaptersState state;  // "state"
};

// ---- Reading. Each reads one whole document: the value, then only white
// space. Errors carry the reader's message and position.

template <class T>
std::expected<T, json::Error> read(std::string_view text);

template <>
std::expected<SessionFile, json::Error> read<SessionFile>(std::string_view text);
template <>
std::expected<DesktopConfig, json::Error> read<DesktopConfig>(std::string_view text);
template <>
std::expected<DesktopPresets, json::Error> read<DesktopPresets>(std::string_view text);
template <>
std::expected<DesktopState, json::Error> read<DesktopState>(std::string_view text);
template <>
std::expected<DesktopUnread, json::Error> read<DesktopUnread>(std::string_view text);
template <>
std::expected<DesktopChapters, json::Error> read<DesktopChapters>(std::string_view text);

}  // namespace quillow_server::claude_desktop::schema
