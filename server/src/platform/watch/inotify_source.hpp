#pragma once

// The Linux event source: inotify. Internal to the watch module.
//
// One thread waits on the inotify descriptor (and an eventfd that stops it),
// keeps the watch descriptors of recursive trees up to date as folders come
// and go, and reports each change to the sink. Recursive watches follow the
// tree as it grows: a folder created or moved in later is watched too, and the
// files already in it are reported. A watched path that is deleted (or moved
// away), or that did not exist yet, is watched once it exists: the nearest
// folder on its way up that exists is watched meanwhile, so its coming is
// heard of without looking for it over and over.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "watch/event_source.hpp"

struct inotify_event;

namespace quillow_server::watch {

class InotifySource final : public EventSource {
 public:
  // Opens the inotify and stop descriptors. Fails with the system's error.
  static std::expected<std::unique_ptr<InotifySource>, WatchError> open();

  InotifySource(const InotifySource&) = delete;
  InotifySource& operator=(const InotifySource&) = delete;
  // Stops the thread and closes the descriptors.
  ~InotifySource() override;

  std::expected<void, WatchError> add(const std::filesystem::path& path, bool recursive) override;
  void await(const std::filesystem::path& path, bool recursive) override;
  void start(EventSink& sink) override;

 private:
  struct Root {
    std::filesystem::path path;  // as the caller spelled it
    bool recursive = false;
    bool lost = false;  // deleted, moved away or not made yet; watched once it exists
    int wait = -1;      // while lost: the watch on the nearest existing folder above it
  };
  struct Watched {
    std::filesystem::path path;
    std::size_t root = 0;
  };

  InotifySource(int inotify, int stop);

  void read_loop();
  void handle(const ::inotify_event& event);
  std::expected<void, WatchError> watch_tree(std::size_t root, const std::filesystem::path& top,
                                             std::vector<std::filesystem::path>* found);
  std::expected<void, WatchError> watch_root(std::size_t root,
                                             std::vector<std::filesystem::path>* found);
  void forget_below(const std::filesystem::path& folder);
  void lose_root(std::size_t root);
  void retry_lost_roots();
  bool look_for(std::size_t root, std::vector<std::filesystem::path>* found);
  void drop_unneeded_waits();

  const int inotify_;
  const int stop_fd_;
  EventSink* sink_ = nullptr;

  // Owned by the reader thread once started.
  std::vector<Root> roots_;
  std::unordered_map<int, Watched> watched_;
  std::map<std::uint32_t, std::filesystem::path> moved_from_;  // rename halves by cookie
  // The watches on the nearest existing folder above a lost root. One may be
  // in `watched_` too: a folder watched for its own sake as well.
  std::set<int> waits_;

  std::thread reader_;
};

}  // namespace quillow_server::watch
