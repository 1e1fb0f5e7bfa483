#pragma once

// A generation-stamped cache of one shared value (the snapshot of Claude
// Desktop's folder).
//
// While a watcher reports changes (`set_watched`), `get` builds once per
// reported change (`bump`) and hands every caller in between the same value.
// Without a watcher nothing can tell when the folder changed, so every `get`
// builds anew.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quillow_server::claude_desktop::fresh {

template <class T>
class Fresh {
 public:
  // No value, generation 0, not watched.
  Fresh() = default;
  Fresh(const Fresh&) = delete;
  Fresh& operator=(const Fresh&) = delete;

  // From now on changes are reported through `bump`. Never cleared. Takes no lock.
  void set_watched() { watched_.store(true, std::memory_order_release); }

  // One more change was reported. Takes no lock.
  void bump() { generation_.fetch_add(1, std::memory_order_seq_cst); }

  std::uint64_t generation() const { return generation_.load(std::memory_order_seq_cst); }
  bool watched() const { return watched_.load(std::memory_order_acquire); }

  // The value for the current generation. `build()` must return
  // std::expected<T, E>. Not watched: builds on every call, without the cache
  // or its mutex. Watched: holds the cache's mutex for the whole call (so
  // concurrent callers wait for one build), returns the cached value when its
  // generation is current, else builds and caches the value under the
  // generation read before the build. A failed build (or an exception) leaves
  // the cache as it was and returns the error. Blocks while another caller builds.
  template <class Build>
  auto get(Build&& build)
      -> std::expected<std::shared_ptr<const T>, typename decltype(build())::error_type> {
    if (!watched()) {
      auto built = build();
      if (!built) return std::unexpected(std::move(built.error()));
      return std::make_shared<const T>(std::move(*built));
    }
    std::lock_guard lock(mutex_);
    const std::uint64_t generation = generation_.load(std::memory_order_seq_cst);
    if (cached_ && cached_->first == generation) return cached_->second;
    auto built = build();
    if (!built) return std::unexpected(std::move(built.error()));
    auto value = std::make_shared<const T>(std::move(*built));
    cached_.emplace(generation, value);
    return value;
  }

 private:
  std::mutex mutex_;  // no failure text: an abandoned build leaves nothing half-changed
  std::optional<std::pair<std::uint64_t, std::shared_ptr<const T>>> cached_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> watched_{false};
};

}  // namespace quillow_server::claude_desktop::fresh
