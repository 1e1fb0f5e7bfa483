#include "claude_desktop/paths.hpp"

namespace quillow_server::claude_desktop::paths {

DesktopPaths DesktopPaths::under(const std::filesystem::path& folder) {
  return DesktopPaths{
      .sessions = folder / "claude-code-sessions",
      .config = folder / "claude_desktop_config.json",
      .presets = folder / "ccd-session-presets.json",
      .state = folder / "config.json",
      .local_storage = folder / "Local Storage" / "leveldb",
  };
}

}  // namespace quillow_server::claude_desktop::paths
