#pragma once

// Everything read from Claude Desktop's folder at one moment. Immutable once
// built; shared by reference count.

#include <expected>
#include <optional>
#include <vector>

#include "claude_desktop/files.hpp"
#include "claude_desktop/json_file.hpp"
#include "claude_desktop/paths.hpp"
#include "claude_desktop/schema.hpp"
#include "contract/sessions.hpp"

namespace quillow_server::claude_desktop::snapshot {

struct Snapshot {
  std::vector<files::ScopedSessionFile> files;    // path order
  std::vector<contract::ScopeSummary> summaries;  // latest first
  std::expected<schema::DesktopConfig, json_file::ReadError> config;
  std::expected<std::optional<schema::DesktopPresets>, json_file::ReadError> presets;

  // Reads the session files, the state file (whose failure fails the build),
  // the configuration file (absent becomes the error "{path} is missing") and
  // the presets file (absent is none), one after the other on the calling
  // thread. Only the state file's error fails the build.
  static std::expected<Snapshot, json_file::ReadError> build(const paths::DesktopPaths& paths);
};

}  // namespace quillow_server::claude_desktop::snapshot
