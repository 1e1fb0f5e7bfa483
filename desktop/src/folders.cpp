/*
 * Works out the application's folders from the XDG variables, falling back to paths under the home
 * folder, and appends the identifier to each of them except autostart.
 */
#include "folders.hpp"

#include "context.hpp"

namespace quillow_desktop::platform {

namespace {

std::expected<std::filesystem::path, std::string> xdg(const quillow_server::Environment& env,
                                                      std::string_view variable,
                                                      std::string_view fallback) {
  // An empty or relative value is treated as unset: XDG_DATA_HOME="data" falls back to the home
  // folder's .local/share.
  if (const auto value = env.variable(variable); value && !value->empty()) {
    std::filesystem::path p(*value);
    if (p.is_absolute()) return p;
  }
  const auto home = env.home();
  // The home folder is asked for only when a fallback is needed.
  if (!home) return std::unexpected(std::string("no home folder"));
  return *home / fallback;
}

}  // namespace

std::expected<Folders, std::string> Folders::of(const quillow_server::Environment& env) {
  const std::string id(main::identifier);
  auto data = xdg(env, "XDG_DATA_HOME", ".local/share");
  // The first failure is returned as it is, and the variables after it are not read.
  if (!data) return std::unexpected(data.error());
  auto state = xdg(env, "XDG_STATE_HOME", ".local/state");
  if (!state) return std::unexpected(state.error());
  auto cache = xdg(env, "XDG_CACHE_HOME", ".cache");
  if (!cache) return std::unexpected(cache.error());
  auto config = xdg(env, "XDG_CONFIG_HOME", ".config");
  if (!config) return std::unexpected(config.error());
  std::optional<std::filesystem::path> runtime;
  if (const auto value = env.variable("XDG_RUNTIME_DIR"); value && !value->empty()) {
    std::filesystem::path p(*value);
    if (p.is_absolute()) runtime = p / id;
  }
  // With identifier "local.quillow", no XDG variables set and home folder /home/u, app_data is
  // /home/u/.local/share/local.quillow and autostart is /home/u/.config/autostart.
  return Folders{*data / id, *state / id, *cache / id, *config / "autostart", std::move(runtime)};
}

}  // namespace quillow_desktop::platform
