#pragma once

// Where the application keeps its things on this platform, named after its
// identifier: the data folder (the server's store files live in its "data"
// folder, the same place the standalone server uses), the log folder, the
// cache, the runtime folder and the autostart entry.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "serve/serve.hpp"

namespace quillow_desktop::platform {

struct Folders {
  std::filesystem::path app_data;   // $XDG_DATA_HOME/local.quillow
  std::filesystem::path logs;       // $XDG_STATE_HOME/local.quillow
  std::filesystem::path cache;      // $XDG_CACHE_HOME/local.quillow
  std::filesystem::path autostart;  // $XDG_CONFIG_HOME/autostart
  // $XDG_RUNTIME_DIR/local.quillow; none when that variable is unset or not
  // absolute (it has no default).
  std::optional<std::filesystem::path> runtime;

  // Each XDG variable counts only when it holds an absolute path; otherwise
  // its default under the home folder. Fails with "no home folder" when a
  // default is needed and the home folder cannot be found. Creates nothing.
  static std::expected<Folders, std::string> of(const quillow_server::Environment& env);
};

}  // namespace quillow_desktop::platform
