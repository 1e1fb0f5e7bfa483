#pragma once

// The platform seam under `watch`: where file events come from. A source
// reports raw changes as they happen; the portable debouncer above it merges
// them and decides when the handler is called. Linux implements it with
// inotify (inotify_source.hpp); another platform adds its own source and
// reuses everything else. Internal to the watch module.

#include <expected>
#include <filesystem>
#include <memory>
#include <vector>

#include "watch/watch.hpp"

namespace quillow_server::watch {

// Receives a source's reports. Called on the source's own thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // One change: one path, or the old and the new path of a rename seen as a
  // whole (in that order).
  virtual void changed(std::vector<std::filesystem::path> paths) = 0;
  // The platform dropped events: anything may have changed.
  virtual void lost_events() = 0;
  // The platform failed while watching (not while a watch was being added).
  virtual void failed(WatchError error) = 0;
};

class EventSource {
 public:
  virtual ~EventSource() = default;

  // Before `start` only: watches `path` (for a folder, its direct entries; with
  // `recursive`, the whole tree below it). Fails when the platform refuses the
  // watch on `path` itself or runs out of watches.
  virtual std::expected<void, WatchError> add(const std::filesystem::path& path,
                                              bool recursive) = 0;

  // Before `start` only: `path` does not exist yet; it is watched as `add`
  // would from the moment it appears, and its appearance is reported like
  // that of a watched path deleted and made again. Never fails: where its
  // coming cannot be heard of, it is looked for from time to time.
  virtual void await(const std::filesystem::path& path, bool recursive) = 0;

  // Starts reporting to `sink` from the source's own thread, until the source
  // is destroyed (which stops and joins that thread). `sink` must outlive the
  // source. Paths are built from each watched path as it was spelled in `add`.
  virtual void start(EventSink& sink) = 0;
};

// The platform's source (inotify on Linux). Fails with the system's error.
std::expected<std::unique_ptr<EventSource>, WatchError> platform_event_source();

}  // namespace quillow_server::watch
