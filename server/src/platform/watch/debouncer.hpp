#pragma once

// The portable half of the watcher: merges reported changes and decides which
// batch is due at a given time. Holds no thread and reads no clock, so its
// timing is checked with made-up times. Not synchronised: the caller
// serialises every call. Internal to the watch module.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "watch/watch.hpp"

namespace quillow_server::watch {

class Debouncer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Debouncer(std::chrono::milliseconds debounce,
                     std::chrono::milliseconds longest_wait = max_wait);

  // One change seen at `now`. The same change again (the same paths in the
  // same order) is merged into the pending one and keeps it waiting.
  void changed(std::vector<std::filesystem::path> paths, Clock::time_point now);
  // The platform lost events: the next batch carries the rescan flag.
  void lost_events();
  void failed(WatchError error);

  // The batch due at `now`, taken out, or nullopt:
  // - errors first, as a batch of their own, as soon as there are any;
  // - else, once any pending change has been quiet for the debounce time or
  //   pending for the longest wait (or events were lost), every pending change
  //   in the order first seen, after a rescan event when events were lost.
  //   All of them go together: the files of one write (a database touches
  //   several) are one batch even when their last changes straddle a check.
  std::optional<Batch> take_due(Clock::time_point now);

 private:
  struct Pending {
    std::vector<std::filesystem::path> paths;
    Clock::time_point first;
    Clock::time_point last;
    std::uint64_t order = 0;
  };

  bool any_due(Clock::time_point now) const;

  const std::chrono::milliseconds debounce_;
  const std::chrono::milliseconds longest_wait_;
  std::map<std::string, Pending> pending_;  // key: the change's paths joined by NUL
  std::uint64_t next_order_ = 0;
  bool rescan_ = false;
  std::vector<WatchError> errors_;
};

}  // namespace quillow_server::watch
