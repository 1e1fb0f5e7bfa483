#pragma once

// The Linux layer under `watch`: inotify events, merged per path by a
// debouncer and delivered on the watcher's own thread. Internal to the watch
// module.
//
// Two threads: the reader waits on the inotify descriptor (and an eventfd that
// stops it), keeps the watch descriptors of recursive trees up to date and
// records each event with its time; the debouncer looks for due events every
// quarter of the debounce time and calls the handler, one batch at a time.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "watch/watch.hpp"

struct inotify_event;

namespace quillow_server::watch {

class Watcher::Impl {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens the inotify and stop descriptors. Fails with the system's error.
  static std::expected<std::unique_ptr<Impl>, WatchError> create(std::chrono::milliseconds debounce,
                                                                 Filter filter, Handler handler);

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  // Stops both threads and closes the descriptors.
  ~Impl();

  // Before `start` only: watches `path` (and, when recursive, every folder
  // below it). Fails when the kernel refuses a watch on `path` itself or runs
  // out of watches.
  std::expected<void, WatchError> add_root(const std::filesystem::path& path, bool recursive);

  // Starts the reader and debouncer threads.
  void start();

 private:
  struct Root {
    std::filesystem::path path;  // as the caller spelled it
    bool recursive = false;
    bool lost = false;  // deleted or moved away; watched again once it exists
  };
  struct Watched {
    std::filesystem::path path;
    std::size_t root = 0;
  };
  struct Pending {
    std::vector<std::filesystem::path> paths;
    Clock::time_point first;
    Clock::time_point last;
    std::uint64_t order = 0;
  };

  Impl(int inotify, int stop, std::chrono::milliseconds debounce, Filter filter, Handler handler);

  // Reader thread (and add_root before start).
  void read_loop();
  void handle(const ::inotify_event& event);
  std::expected<void, WatchError> watch_tree(std::size_t root, const std::filesystem::path& top,
                                             std::vector<std::filesystem::path>* found);
  std::expected<void, WatchError> watch_root(std::size_t root,
                                             std::vector<std::filesystem::path>* found);
  void forget_below(const std::filesystem::path& folder);
  void lose_root(std::size_t root);
  void retry_lost_roots();
  void record(std::vector<std::filesystem::path> paths);
  void record_rescan();
  void record_error(WatchError error);

  // Debouncer thread.
  void debounce_loop();

  const int inotify_;
  const int stop_fd_;
  const std::chrono::milliseconds debounce_;
  const Filter filter_;
  const Handler handler_;

  // Owned by the reader thread once started.
  std::vector<Root> roots_;
  std::unordered_map<int, Watched> watched_;
  std::map<std::uint32_t, std::filesystem::path> moved_from_;  // rename halves by cookie

  // Shared between the reader and the debouncer.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, Pending> pending_;  // key: the event's paths joined by NUL
  std::uint64_t next_order_ = 0;
  bool rescan_ = false;
  std::vector<WatchError> errors_;
  bool stopping_ = false;

  std::thread reader_;
  std::thread debouncer_;
};

}  // namespace quillow_server::watch
