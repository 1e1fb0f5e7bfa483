#pragma once

// The debounced file watcher: every file watch of the application goes through
// `watch`. It watches a list of paths, keeps the changed paths that the
// caller's filter accepts, and calls the caller's handler with them once they
// have been quiet for the debounce time. Whenever events may have been lost it
// reports that everything changed (an empty list), so every handler has one
// fallback: read all again.
//
// Underneath, a platform event source (event_source.hpp; inotify on Linux)
// reports raw changes and a portable debouncer (debouncer.hpp) merges them.
// Recursive watches follow the tree as it grows: a folder created or moved in
// later is watched too, and the files already in it are reported. A watched
// path that is deleted (or moved away) is reported as changed and watched
// again once it exists again; one that does not exist yet is watched once it
// does.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillow_server::watch {

// One watched path. Not recursive: the path itself and, for a folder, its
// direct entries. Recursive: the whole tree below it.
struct WatchPath {
  std::filesystem::path path;
  bool recursive = false;
};

// Decides which changed paths reach the handler. Called on the watcher's
// thread for every changed path; it should test the path's text only.
using Filter = std::function<bool(const std::filesystem::path&)>;

// Receives one batch: a list sorted in path order without duplicates, or an
// empty list meaning that everything may have changed. Called on the watcher's
// own thread, one batch at a time.
using Handler = std::function<void(std::vector<std::filesystem::path>)>;

// A failure of the platform's file events (starting a watch, or later).
struct WatchError {
  std::string message;                        // what failed, with the system's error text
  std::optional<std::filesystem::path> path;  // the path concerned, when there is one

  // "message: path" (or the message alone).
  std::string display() const;
  // The form used inside the "lost track" warning: Error { message: "...", path: ... }.
  std::string debug() const;
};

// One merged file event as the debouncer delivers it. A rename seen as a whole
// names the old and the new path.
struct Event {
  std::vector<std::filesystem::path> paths;
  bool rescan = false;  // the platform lost events
};

// One delivered batch: events, or errors.
using Batch = std::variant<std::vector<Event>, std::vector<WatchError>>;

// How long a path may keep changing before it is delivered anyway: a
// transcript appended every few tens of milliseconds is never quiet for the
// debounce time, yet must still be followed.
inline constexpr std::chrono::milliseconds max_wait{1000};

// The running watcher. Move-only. While it lives, batches are delivered;
// destroying it stops the watching and joins its threads (so it must not be
// destroyed from inside its own handler).
class Watcher {
 public:
  Watcher(Watcher&&) noexcept;
  Watcher& operator=(Watcher&&) noexcept;
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  ~Watcher();

  class Impl;

 private:
  friend std::expected<Watcher, WatchError> watch(std::vector<WatchPath>, std::chrono::milliseconds,
                                                  Filter, Handler);
  explicit Watcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Starts a watcher. Each path is checked now: one whose metadata cannot be
// read (following links) gets the WARN "not watched, it does not exist: {}"
// (target quillow_server::watch) and is watched from the moment it appears;
// its appearance is reported with the path itself and every file already in
// it (the whole tree for a recursive path), as for a watched path deleted and
// made again. A platform failure while adding a watch on an existing path
// stops everything and is returned.
// Paths in batches are built from each watched path exactly as spelled here.
// Due changes are looked for every quarter of `debounce`.
std::expected<Watcher, WatchError> watch(std::vector<WatchPath> paths,
                                         std::chrono::milliseconds debounce, Filter filter,
                                         Handler handler);

// The rule applied to every batch before the handler is called:
// - errors: WARN "file watcher lost track, treating everything as changed:
//   Some([...])" and an empty list;
// - any event with the rescan flag: the same WARN with "None", an empty list;
// - otherwise the accepted paths of all events, sorted in path order without
//   duplicates; nullopt (no call) when none is left.
std::optional<std::vector<std::filesystem::path>> to_report(const Batch& batch,
                                                            const Filter& filter);

}  // namespace quillow_server::watch
