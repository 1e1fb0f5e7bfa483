#pragma once

// The one object through which the server reads Claude Desktop's data: the
// cached snapshot of its folder, and the unread marks and chapter edits from
// its Local Storage, kept current by two watchers.
//
// Every operation may be called from any thread, concurrently with the
// watchers' handlers.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "claude_desktop/chapters.hpp"
#include "claude_desktop/fresh.hpp"
#include "claude_desktop/json_file.hpp"
#include "claude_desktop/paths.hpp"
#include "claude_desktop/read.hpp"
#include "claude_desktop/snapshot.hpp"
#include "claude_desktop/unread_marks.hpp"
#include "contract/sessions.hpp"
#include "sync/poison.hpp"
#include "watch/watch.hpp"

namespace quillow_server::claude_desktop {

class ClaudeDesktop {
 public:
  using SnapshotCache = fresh::Fresh<snapshot::Snapshot>;
  using UnreadLock = sync::SharedMutex<unread_marks::UnreadMarks>;
  using ChaptersLock = sync::SharedMutex<chapters::ChaptersMap>;

  // Reads nothing: the cache is empty and unwatched, marks and edits empty.
  explicit ClaudeDesktop(paths::DesktopPaths paths);

  // Starts the folder watcher (the sessions folder recursively and Claude
  // Desktop's folder, 300 ms) and then the Local Storage watcher, whose first
  // reload runs here on the calling thread. Both call `on_change` when what
  // they keep changed, from their own threads (so it must be thread-safe). Marks the snapshot cache
  // watched when the sessions folder existed before the watcher started. Returns the two handles
  // (folder watcher first), or the error of starting either (the first is stopped again when the
  // second fails). Missing folders are warned about and not an error. Blocks on the first Local
  // Storage reload.
  std::expected<std::vector<::quillow_server::watch::Watcher>, ::quillow_server::watch::WatchError>
  watch(std::function<void()> on_change) const;

  // The view for `scope` (see read::view). Gets the snapshot first (its error
  // is returned with no lock taken), then holds "unread marks lock" and then
  // "chapters lock" (read) while building the view. Blocks while a snapshot
  // is built.
  std::expected<std::optional<claude_desktop::read::DesktopView>, json_file::ReadError> read(
      const std::optional<contract::Scope>& scope) const;

  // A copy of the session's chapter edits, empty when it has none. Holds
  // "chapters lock" (read) for the look-up. Never fails.
  chapters::SessionChapters chapters_of(std::string_view session_id) const;

  // The Claude Code session id of the first session file (path order) with
  // this id: its non-empty "lastAssistantCliSessionId", else its non-empty
  // "cliSessionId", else none; none for an unknown id.
  std::expected<std::optional<std::string>, json_file::ReadError> transcript_id_of(
      std::string_view session_id) const;

  // Every Claude Code session id of every scope (non-empty "cliSessionId",
  // then "lastAssistantCliSessionId") -> the session with its scope; the last
  // file in path order wins.
  std::expected<std::unordered_map<std::string, claude_desktop::read::ScopedSessionId>,
                json_file::ReadError>
  sessions_by_cli_id() const;

  // The folder watcher's filter: at or below the sessions folder, or one of
  // the three configuration files. Compares components (repeated or trailing
  // separators and "." make no difference); touches no file; case counts.
  static bool is_desktop_path(const paths::DesktopPaths& paths, const std::filesystem::path& path);

  // The folder watcher's handler: moves the snapshot generation on, then calls `on_change`.
  static void on_change(SnapshotCache& cache, const std::function<void()>& on_change);

  const paths::DesktopPaths& paths() const { return paths_; }
  const SnapshotCache& snapshot_cache() const { return *snapshot_; }

  // The current snapshot: the cached one while the watcher reports no change,
  // else one built now on the calling thread. Blocks while a snapshot is built.
  std::expected<std::shared_ptr<const snapshot::Snapshot>, json_file::ReadError> snapshot() const;

 private:
  const paths::DesktopPaths paths_;
  const std::shared_ptr<SnapshotCache> snapshot_;
  const std::shared_ptr<UnreadLock> unread_;
  const std::shared_ptr<ChaptersLock> chapters_;
};

}  // namespace quillow_server::claude_desktop
