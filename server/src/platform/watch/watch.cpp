/*
 * Ties a platform event source to a debouncer and a delivering thread. watch() builds the Impl,
 * adds or awaits each path with the source, and starts it only once all paths are registered. The
 * source reports through the EventSink calls, which take the mutex and feed the debouncer. The
 * delivering thread polls the debouncer every tick and hands each due batch through to_report to
 * the handler. The mutex guards the debouncer and stopping_, and the handler runs with it
 * released.
 */
#include "watch/watch.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "log/log.hpp"
#include "watch/debouncer.hpp"
#include "watch/event_source.hpp"
#include "watch/path_order.hpp"

namespace quillow_server::watch {

// The running watcher: the platform's event source reports into the
// debouncer; the watcher's own thread looks for a due batch every quarter of
// the debounce time and calls the handler with it, one batch at a time.
class Watcher::Impl final : public EventSink {
 public:
  Impl(std::unique_ptr<EventSource> source, std::chrono::milliseconds debounce, Filter filter,
       Handler handler)
      : debounce_(debounce),
        filter_(std::move(filter)),
        handler_(std::move(handler)),
        debouncer_(debounce),
        source_(std::move(source)) {}

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Stops the source first (no report comes after), then the delivering thread.
  ~Impl() override {
    source_.reset();
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex so the notify cannot fall between the loop's predicate check and its
      // wait.
      stopping_ = true;
    }
    wake_.notify_all();
    // Not joinable when start never ran, as when watch() returns after a failed add.
    if (deliverer_.joinable()) deliverer_.join();
  }

  EventSource& source() { return *source_; }

  void start() {
    // The source starts before the thread exists; reports that come first reach the debouncer
    // under the mutex and are looked at on the first tick.
    source_->start(*this);
    deliverer_ = std::thread([this] { deliver_loop(); });
  }

  void changed(std::vector<std::filesystem::path> paths) override {
    // The time is read before locking, so waiting for the mutex does not delay the change's
    // recorded time.
    const auto now = Debouncer::Clock::now();
    std::lock_guard lock(mutex_);
    debouncer_.changed(std::move(paths), now);
  }
  void lost_events() override {
    std::lock_guard lock(mutex_);
    debouncer_.lost_events();
  }
  void failed(WatchError error) override {
    std::lock_guard lock(mutex_);
    debouncer_.failed(std::move(error));
  }

 private:
  void deliver_loop() {
    // A quarter of the debounce, raised to 1 ms: 100 ms gives 25 ms, while 3 ms gives 0 and then
    // 1, so a tiny debounce never spins.
    const auto tick = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(debounce_ / 4),
                               std::chrono::milliseconds(1));
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait_for(lock, tick, [this] { return stopping_; });
      if (stopping_) return;
      auto batch = debouncer_.take_due(Debouncer::Clock::now());
      if (!batch) continue;
      // Changes reported while the handler runs wait for a later batch.
      lock.unlock();
      if (auto report = to_report(*batch, filter_)) handler_(std::move(*report));
      lock.lock();
    }
  }

  const std::chrono::milliseconds debounce_;
  const Filter filter_;
  const Handler handler_;

  std::mutex mutex_;
  std::condition_variable wake_;
  Debouncer debouncer_;
  bool stopping_ = false;

  std::unique_ptr<EventSource> source_;
  std::thread deliverer_;
};

std::string WatchError::display() const {
  if (!path) return message;
  return fmt::format("{}: {}", message, path->string());
}

std::string WatchError::debug() const {
  // {{ and }} are literal braces; {:?} writes the text quoted and escaped.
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
  auto source = platform_event_source();
  if (!source) return std::unexpected(std::move(source.error()));
  auto impl = std::make_unique<Watcher::Impl>(std::move(*source), debounce, std::move(filter),
                                              std::move(handler));
  for (const auto& [path, recursive] : paths) {
    struct stat metadata {};
    // stat follows links, so a link whose target is missing is awaited rather than added.
    if (::stat(path.c_str(), &metadata) != 0) {
      // Claude Code and Claude Desktop make their folders on their first run,
      // which may well come after ours: the path is watched once it appears.
      log::logger("quillow_server::watch")
          ->warn("not watched, it does not exist: {}", path.string());
      impl->source().await(path, recursive);
      continue;
    }
    // On failure the Impl goes away here, which stops it.
    if (auto added = impl->source().add(path, recursive); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  // Reached only when every add succeeded; a failure above returns before start is ever called.
  impl->start();
  return Watcher(std::move(impl));
}

std::optional<std::vector<std::filesystem::path>> to_report(const Batch& batch,
                                                            const Filter& filter) {
  const auto lost_track = [](const std::string& detail) {
    log::logger("quillow_server::watch")
        ->warn("file watcher lost track, treating everything as changed: {}", detail);
    return std::vector<std::filesystem::path>{};
  };
  // Errors win: the batch becomes the empty list meaning everything changed, and the warning joins
  // their debug forms with ", ".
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
    // One rescan flag anywhere voids the whole batch; the filter is not consulted.
    if (event.rescan) return lost_track("None");
  }
  std::vector<std::filesystem::path> accepted;
  for (const auto& event : events) {
    for (const auto& path : event.paths) {
      if (filter(path)) accepted.push_back(path);
    }
  }
  // nullopt, unlike the empty list, means there is nothing to report.
  if (accepted.empty()) return std::nullopt;
  // Paths repeated across events collapse, so /a changed in two events is reported once.
  sort_unique_paths(accepted);
  return accepted;
}

}  // namespace quillow_server::watch
