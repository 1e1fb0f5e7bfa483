#pragma once

// Where the files this system reads lie in Claude Desktop's folder.

#include <filesystem>

namespace quillow_server::claude_desktop::paths {

struct DesktopPaths {
  std::filesystem::path sessions;       // "claude-code-sessions": account/org/local_*.json
  std::filesystem::path config;         // "claude_desktop_config.json"
  std::filesystem::path presets;        // "ccd-session-presets.json"
  std::filesystem::path state;          // "config.json"
  std::filesystem::path local_storage;  // "Local Storage"/"leveldb"

  // The five paths below `folder`. Touches no file; cannot fail.
  static DesktopPaths under(const std::filesystem::path& folder);
};

}  // namespace quillow_server::claude_desktop::paths
