#include "watch/watch.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "log/log.hpp"
#include "watch/inotify_watcher.hpp"
#include "watch/path_order.hpp"

namespace quillow_server::watch {

std::string WatchError::display() const {
  if (!path) return message;
  return fmt::format("{}: {}", message, path->string());
}

std::string WatchError::debug() const {
  if (!path) return fmt::format("Error {{ message: {:?} }}", message);
  return fmt::format("Error {{ message: {:?}, path: {:?} }}", message, path->string());
}

Watcher::Watcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Watcher::Watcher(Watcher&&) noexcept = default;
Watcher& Watcher::operator=(Watcher&&) noexcept = default;
Watcher::~Watcher() = default;

std::expected<Watcher, WatchError> watch(std::vector<WatchPath> paths,
                                         std::chrono::milliseconds debounce, Filter filter,
                                         Handler handler) {
  auto impl = Watcher::Impl::create(debounce, std::move(filter), std::move(handler));
  if (!impl) return std::unexpected(std::move(impl.error()));
  for (const auto& [path, recursive] : paths) {
    struct stat metadata {};
    if (::stat(path.c_str(), &metadata) != 0) {
      log::logger("quillow_server::watch")
          ->warn("not watched, it does not exist: {}", path.string());
      continue;
    }
    // On failure the Impl goes away here, which stops it.
    if (auto added = (*impl)->add_root(path, recursive); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  (*impl)->start();
  return Watcher(std::move(*impl));
}

std::optional<std::vector<std::filesystem::path>> to_report(const Batch& batch,
                                                            const Filter& filter) {
  const auto lost_track = [](const std::string& detail) {
    log::logger("quillow_server::watch")
        ->warn("file watcher lost track, treating everything as changed: {}", detail);
    return std::vector<std::filesystem::path>{};
  };
  if (const auto* errors = std::get_if<std::vector<WatchError>>(&batch)) {
    std::string list;
    for (const auto& error : *errors) {
      if (!list.empty()) list += ", ";
      list += error.debug();
    }
    return lost_track(fmt::format("Some([{}])", list));
  }
  const auto& events = std::get<std::vector<Event>>(batch);
  for (const auto& event : events) {
    if (event.rescan) return lost_track("None");
  }
  std::vector<std::filesystem::path> accepted;
  for (const auto& event : events) {
    for (const auto& path : event.paths) {
      if (filter(path)) accepted.push_back(path);
    }
  }
  if (accepted.empty()) return std::nullopt;
  sort_unique_paths(accepted);
  return accepted;
}

}  // namespace quillow_server::watch
