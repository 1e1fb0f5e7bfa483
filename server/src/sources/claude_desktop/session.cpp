#include "claude_desktop/session.hpp"

#include <algorithm>

#include "time/time.hpp"

namespace quillow_server::claude_desktop::session {
namespace {

std::optional<std::string> environment_of(const schema::SessionFile& file, std::string_view project,
                                          const std::vector<contract::Environment>& environments) {
  const contract::Environment* named = nullptr;
  if (file.started_from_environment_id) {
    auto it = std::ranges::find_if(environments, [&](const contract::Environment& e) {
      return e.id == *file.started_from_environment_id;
    });
    if (it != environments.end()) named = &*it;
  }
  if (named != nullptr && named->folder && *named->folder == project) return named->id;
  auto same_folder = std::ranges::find_if(environments, [&](const contract::Environment& e) {
    return e.folder && *e.folder == project;
  });
  if (same_folder != environments.end()) return same_folder->id;
  if (named != nullptr && !named->folder) return named->id;
  return std::nullopt;
}

// project_dir's text, read in place in the file.
std::string_view project_dir_view(const schema::SessionFile& file) {
  std::string_view dir = file.origin_cwd ? std::string_view(*file.origin_cwd)
                         : file.cwd      ? std::string_view(*file.cwd)
                                         : std::string_view();
  if (const auto cut = dir.find("/.claude/worktrees/"); cut != std::string_view::npos)
    dir = dir.substr(0, cut);
  return dir;
}

}  // namespace

std::string project_dir(const schema::SessionFile& file) {
  return std::string(project_dir_view(file));
}

std::string folder_label(std::string_view project_dir) {
  if (project_dir.find("/scratch-workspaces/") != std::string_view::npos) return "Scratch";
  std::string_view last;
  std::size_t start = 0;
  while (start <= project_dir.size()) {
    const auto end = std::min(project_dir.find('/', start), project_dir.size());
    const auto part = project_dir.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (last.empty() || last == "..") return "Other";
  return std::string(last);
}

std::optional<DesktopSession> DesktopSession::from_file(
    const schema::SessionFile& file,
    const std::unordered_map<std::string, std::string>& assignments,
    const std::vector<contract::Environment>& environments, const unread_marks::UnreadMarks& unread,
    const chapters::ChaptersMap& chapters) {
  if (!file.title || file.title->empty()) return std::nullopt;
  const auto assigned = assignments.find(file.session_id);
  std::optional<std::string> parent;
  if (file.spawned_from) {
    parent = file.spawned_from->session_id;
  } else if (file.forked_from_session_id) {
    parent = *file.forked_from_session_id;
  }
  std::optional<contract::Timestamp> created;
  if (file.created_at && *file.created_at != 0.0) created = time::from_millis(*file.created_at);
  const std::string_view project = project_dir_view(file);
  const auto edits = chapters.find(file.session_id);
  return DesktopSession{
      .id = file.session_id,
      .title = *file.title,
      .section = assigned != assignments.end() ? assigned->second : std::string("sessions"),
      .last_activity = time::from_millis(file.last_activity_at),
      .folder = folder_label(project),
      .parent = std::move(parent),
      .created = std::move(created),
      .environment = environment_of(file, project, environments),
      .pins = edits != chapters.end() ? edits->second.user_chapters.size() : 0,
      .archived = file.is_archived.value_or(false),
      .unread = unread.is_unread(file.session_id, file.last_focused_at, file.last_turn_edge_at),
  };
}

}  // namespace quillow_server::claude_desktop::session
