#pragma once

// Running applications, looked up by bundle identifier (on macOS,
// NSRunningApplication), and the stand-in that holds them in memory.

#include <sys/types.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillow_server::desktop_os {

class Applications {
 public:
  virtual ~Applications() = default;
  // The process id of the first running application with `bundle_id`; none
  // when none runs.
  virtual std::optional<pid_t> first_running(std::string_view bundle_id) const = 0;
};

// Applications registered by hand. Thread-safe.
class MemoryApplications final : public Applications {
 public:
  std::optional<pid_t> first_running(std::string_view bundle_id) const override;

  // Appends a running application; the first one started is found first.
  void start(std::string bundle_id, pid_t pid);
  void quit(pid_t pid);

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, pid_t>> running_;
};

}  // namespace quillow_server::desktop_os
