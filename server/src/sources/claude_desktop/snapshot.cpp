#include "claude_desktop/snapshot.hpp"

#include "claude_desktop/scope.hpp"

namespace quillow_server::claude_desktop::snapshot {

std::expected<Snapshot, json_file::ReadError> Snapshot::build(const paths::DesktopPaths& paths) {
  auto files = files::session_files(paths.sessions);

  auto state = json_file::read<schema::DesktopState>(paths.state);
  if (!state) return std::unexpected(std::move(state.error()));
  std::optional<std::string_view> current;
  if (state->has_value() && (*state)->last_known_account_uuid) {
    current = *(*state)->last_known_account_uuid;
  }
  auto summaries = scope::summarize_scopes(files, current);

  std::expected<schema::DesktopConfig, json_file::ReadError> config =
      std::unexpected(json_file::ReadError::format(paths.config.string() + " is missing"));
  if (auto read = json_file::read<schema::DesktopConfig>(paths.config); !read) {
    config = std::unexpected(std::move(read.error()));
  } else if (read->has_value()) {
    config = std::move(**read);
  }

  auto presets = json_file::read<schema::DesktopPresets>(paths.presets);

  return Snapshot{std::move(files), std::move(summaries), std::move(config), std::move(presets)};
}

}  // namespace quillow_server::claude_desktop::snapshot
