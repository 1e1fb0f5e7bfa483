/*
 * Serves Claude Desktop's sessions to the server: a snapshot built from the desktop paths and
 * cached in a shared SnapshotCache, plus the unread marks and chapters Local Storage items, each
 * behind its lock. watch starts a debounced folder watcher, whose batches bump the cache before
 * calling back. It also starts a Local Storage watcher, which is given both items with their
 * loaders and locks. read joins the snapshot and both items into one view, and the id lookups
 * search the snapshot's files.
 */
#include "claude_desktop/claude_desktop.hpp"

#include <chrono>
#include <stdexcept>
#include <system_error>

#include "claude_desktop/local_storage_watch.hpp"

namespace quillow_server::claude_desktop {
namespace {

namespace fs = std::filesystem;
namespace w = ::quillow_server::watch;

// The path's components with empty and "." ones dropped; a leading "/" kept.
std::vector<std::string> components(const fs::path& path) {
  // Example: "/a//b/./c/" gives "/", "a", "b", "c". A ".." is kept as a part and not resolved, and
  // empty text gives no parts.
  const std::string text = path.string();
  std::vector<std::string> parts;
  if (!text.empty() && text[0] == '/') parts.emplace_back("/");
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = std::min(text.find('/', start), text.size());
    auto part = text.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

std::unique_ptr<ClaudeDesktop::UnreadLock> make_unread_lock() {
  auto lock = std::make_unique<ClaudeDesktop::UnreadLock>("unread marks lock");
  lock->set_write_text("local storage item lock");
  return lock;
}

std::unique_ptr<ClaudeDesktop::ChaptersLock> make_chapters_lock() {
  auto lock = std::make_unique<ClaudeDesktop::ChaptersLock>("chapters lock");
  lock->set_write_text("local storage item lock");
  return lock;
}

}  // namespace

ClaudeDesktop::ClaudeDesktop(paths::DesktopPaths paths)
    : paths_(std::move(paths)),
      snapshot_(std::make_shared<SnapshotCache>()),
      unread_(make_unread_lock()),
      chapters_(make_chapters_lock()) {}

// Paths are compared part by part, so "/x/sessions2" is not taken as under "/x/sessions" the way a
// plain string prefix would be. The sessions folder counts with everything it holds; the other
// three paths count only exactly.
bool ClaudeDesktop::is_desktop_path(const paths::DesktopPaths& paths, const fs::path& path) {
  const auto parts = components(path);
  const auto sessions = components(paths.sessions);
  if (parts.size() >= sessions.size() &&
      std::equal(sessions.begin(), sessions.end(), parts.begin())) {
    return true;
  }
  return parts == components(paths.config) || parts == components(paths.presets) ||
         parts == components(paths.state);
}

void ClaudeDesktop::on_change(SnapshotCache& cache, const std::function<void()>& on_change) {
  // The cache is bumped before the callback, so whatever the callback triggers runs against the
  // bumped cache.
  cache.bump();
  on_change();
}

std::expected<std::vector<w::Watcher>, w::WatchError> ClaudeDesktop::watch(
    std::function<void()> on_change) const {
  // The filter copies the paths, so it does not depend on this object outliving the watcher.
  auto filter = [paths = paths_](const fs::path& path) { return is_desktop_path(paths, path); };
  const fs::path desktop_folder = paths_.config.parent_path();
  if (desktop_folder.empty())
    throw std::logic_error("the config file is in Claude Desktop's folder");
  // The sessions tree is watched recursively and the config's folder only at its top level, where
  // the filter keeps just the exact desktop files.
  std::vector<w::WatchPath> watched{{paths_.sessions, true}, {desktop_folder, false}};
  std::error_code ec;
  (void)fs::status(paths_.sessions, ec);
  // The sessions folder is checked before watching starts. The cache is marked watched only if
  // that folder existed then and the folder watcher started.
  const bool sessions_exist = !ec;
  // The handler holds the cache by shared pointer and its own copy of on_change. It stays usable
  // after this object goes, and on_change can still be moved further down.
  auto handler = [cache = snapshot_, on_change](std::vector<fs::path>) {
    ClaudeDesktop::on_change(*cache, on_change);
  };
  auto folder_watcher = w::watch(std::move(watched), std::chrono::milliseconds(300),
                                 std::move(filter), std::move(handler));
  if (!folder_watcher) return std::unexpected(std::move(folder_watcher.error()));
  if (sessions_exist) snapshot_->set_watched();

  local_storage_watch::Items items{
      std::make_shared<local_storage_watch::StoredItem<unread_marks::UnreadMarks>>(
          "epitaxy-unread-v1", &unread_marks::UnreadMarks::load, unread_),
      std::make_shared<local_storage_watch::StoredItem<chapters::ChaptersMap>>(
          "epitaxy-chapters-v2", &chapters::load, chapters_),
  };
  auto storage_watcher = local_storage_watch::watch_local_storage(
      paths_.local_storage, std::move(items), std::move(on_change));
  // On this failure the folder watcher is not returned, so it is dropped along with its handle.
  if (!storage_watcher) return std::unexpected(std::move(storage_watcher.error()));
  std::vector<w::Watcher> handles;
  handles.push_back(std::move(*folder_watcher));
  handles.push_back(std::move(*storage_watcher));
  return handles;
}

std::expected<std::shared_ptr<const snapshot::Snapshot>, json_file::ReadError>
ClaudeDesktop::snapshot() const {
  return snapshot_->get([this] { return snapshot::Snapshot::build(paths_); });
}

std::expected<std::optional<claude_desktop::read::DesktopView>, json_file::ReadError>
ClaudeDesktop::read(const std::optional<contract::Scope>& scope) const {
  auto snap = snapshot();
  if (!snap) return std::unexpected(std::move(snap.error()));
  auto unread = unread_->read();
  auto chapters = chapters_->read();
  return claude_desktop::read::view(**snap, scope, *unread, *chapters);
}

chapters::SessionChapters ClaudeDesktop::chapters_of(std::string_view session_id) const {
  auto chapters = chapters_->read();
  const auto it = chapters->find(std::string(session_id));
  return it != chapters->end() ? it->second : chapters::SessionChapters{};
}

std::expected<std::optional<std::string>, json_file::ReadError> ClaudeDesktop::transcript_id_of(
    std::string_view session_id) const {
  auto snap = snapshot();
  if (!snap) return std::unexpected(std::move(snap.error()));
  for (const auto& [scope, file] : (*snap)->files) {
    if (file.session_id != session_id) continue;
    for (const auto* id : {&file.last_assistant_cli_session_id, &file.cli_session_id}) {
      // The last assistant's CLI id is preferred, and null or empty ids are skipped.
      if (*id && !(*id)->empty()) return std::optional<std::string>(**id);
    }
    // The first file with this session id decides: if it has neither id, the result is none and
    // later files are not checked.
    return std::optional<std::string>();
  }
  return std::optional<std::string>();
}

std::expected<std::unordered_map<std::string, claude_desktop::read::ScopedSessionId>,
              json_file::ReadError>
ClaudeDesktop::sessions_by_cli_id() const {
  auto snap = snapshot();
  if (!snap) return std::unexpected(std::move(snap.error()));
  std::unordered_map<std::string, claude_desktop::read::ScopedSessionId> map;
  for (const auto& [scope, file] : (*snap)->files) {
    for (const auto* id : {&file.cli_session_id, &file.last_assistant_cli_session_id}) {
      if (*id && !(*id)->empty()) {
        // A CLI id found in more than one file maps to the file iterated last.
        map.insert_or_assign(**id, claude_desktop::read::ScopedSessionId{file.session_id, scope});
      }
    }
  }
  return map;
}

}  // namespace quillow_server::claude_desktop
