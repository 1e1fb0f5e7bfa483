#pragma once

// One session as the sessions list shows it, made from its session file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "claude_desktop/chapters.hpp"
#include "claude_desktop/schema.hpp"
#include "claude_desktop/unread_marks.hpp"
#include "contract/sessions.hpp"
#include "contract/timestamp.hpp"

namespace quillow_server::claude_desktop::session {

struct DesktopSession {
  std::string id;                              // "sessionId"
  std::string title;                           // never empty
  std::string section;                         // its assignment, else "sessions"
  contract::Timestamp last_activity;           // "lastActivityAt"
  std::string folder;                          // folder label
  std::optional<std::string> parent;           // spawnedFrom, else forkedFromSessionId
  std::optional<contract::Timestamp> created;  // "createdAt" unless absent or 0
  std::optional<std::string> environment;      // environment id
  std::uint64_t pins = 0;                      // the session's user chapters
  bool archived = false;
  bool unread = false;

  // The listed session of `file`, or none when it has no title (absent, null
  // or empty). `assignments` maps session id to section id; `environments`
  // are the account's, in file order. Pure; takes no lock.
  static std::optional<DesktopSession> from_file(
      const schema::SessionFile& file,
      const std::unordered_map<std::string, std::string>& assignments,
      const std::vector<contract::Environment>& environments,
      const unread_marks::UnreadMarks& unread, const chapters::ChaptersMap& chapters);

  friend bool operator==(const DesktopSession&, const DesktopSession&) = default;
};

// The session's project folder: "originCwd" when present (even empty), else
// "cwd", else ""; cut before the first "/.claude/worktrees/" so that a
// worktree counts as its project.
std::string project_dir(const schema::SessionFile& file);

// "Scratch" for a folder containing "/scratch-workspaces/"; else the last
// path component (trailing "/" and "." components do not count); "Other"
// when there is none (the empty text, "/", a path ending in "..").
std::string folder_label(std::string_view project_dir);

}  // namespace quillow_server::claude_desktop::session
