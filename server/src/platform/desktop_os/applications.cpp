/*
 * Keeps running applications as (bundle id, pid) pairs in start order under one mutex. Lookups
 * scan from the front, so the earliest start wins.
 */
#include "desktop_os/applications.hpp"

#include <algorithm>

namespace quillow_server::desktop_os {

std::optional<pid_t> MemoryApplications::first_running(std::string_view bundle_id) const {
  std::lock_guard hold(mutex_);
  for (const auto& [id, pid] : running_) {
    if (id == bundle_id) return pid;
  }
  return std::nullopt;
}

void MemoryApplications::start(std::string bundle_id, pid_t pid) {
  std::lock_guard hold(mutex_);
  running_.emplace_back(std::move(bundle_id), pid);
}

void MemoryApplications::quit(pid_t pid) {
  std::lock_guard hold(mutex_);
  // Removes every entry with this pid, whatever its bundle id.
  std::erase_if(running_, [pid](const auto& app) { return app.second == pid; });
}

}  // namespace quillow_server::desktop_os
