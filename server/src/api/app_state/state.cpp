/*
 * Builds the shared App from its parts: it opens the attachment store over the data folder, gives
 * the automation that store's folder, and points each per-scope registry at the data folder
 * together with its store's open function.
 */
#include "app_state/state.hpp"

#include <utility>

namespace quillow_server::api::state {

AppHandle make_app(AppParts parts) {
  const std::filesystem::path& data = parts.data_dir;
  auto attachments = files::Files::open(data);
  // The folder is copied out first because the designated initializers below run in field order,
  // and .files, which moves `attachments`, comes before .claude_ui, which needs the folder.
  std::filesystem::path attachment_folder = attachments.folder();
  return AppHandle(new App{
      .desktop = std::move(parts.desktop),
      .statuses = {},
      .session_starts = {},
      .favorites = {data, &favorites::Favorites::open},
      .seen = {data, &seen::Seen::open},
      .comments = {data, &comments::Comments::open},
      .files = std::move(attachments),
      .session_messages = {data, &session_messages::SessionMessages::open},
      .claude_ui = {std::move(parts.automation), std::move(attachment_folder)},
      .boards = {data, &boards::Boards::open},
      .layouts = {data, &layouts::Layouts::open},
      .activity = std::move(parts.activity),
      .settings = std::move(parts.settings),
      .claude_code_hooks = std::move(parts.claude_code_hooks),
      .artifacts = std::move(parts.artifacts),
      .messages = std::move(parts.messages),
      .tail = std::move(parts.tail),
      .projects_dir = std::move(parts.projects_dir),
      .changes = std::move(parts.changes),
      .pools = parts.pools,
  });
}

}  // namespace quillow_server::api::state
