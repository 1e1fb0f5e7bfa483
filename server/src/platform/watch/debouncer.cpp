/*
 * Merges reported changes, keyed by their paths, and hands out batches once due. `changed` records
 * a new pending entry or refreshes an existing one; `take_due` returns errors alone first, and
 * otherwise, when any entry is due or a rescan is flagged, drains all pending entries at once.
 */
#include "watch/debouncer.hpp"

#include <algorithm>
#include <utility>

namespace quillow_server::watch {

Debouncer::Debouncer(std::chrono::milliseconds debounce, std::chrono::milliseconds longest_wait)
    : debounce_(debounce), longest_wait_(longest_wait) {}

void Debouncer::changed(std::vector<std::filesystem::path> paths, Clock::time_point now) {
  // Each path ends in NUL, so {"a","b"} gives "a\0b\0" while {"ab"} gives "ab\0", and the two
  // never merge.
  std::string key;
  for (const auto& path : paths) {
    key += path.native();
    key += '\0';
  }
  auto [it, inserted] = pending_.try_emplace(std::move(key));
  if (inserted) {
    it->second = Pending{std::move(paths), now, now, next_order_++};
  } else {
    // Only `last` moves, so the longest wait still counts from the first sighting.
    it->second.last = now;
  }
}

void Debouncer::lost_events() {
  rescan_ = true;
}

void Debouncer::failed(WatchError error) {
  errors_.push_back(std::move(error));
}

bool Debouncer::any_due(Clock::time_point now) const {
  return std::any_of(pending_.begin(), pending_.end(), [&](const auto& entry) {
    const Pending& p = entry.second;
    return now - p.last >= debounce_ || now - p.first >= longest_wait_;
  });
}

std::optional<Batch> Debouncer::take_due(Clock::time_point now) {
  // Pending changes stay queued for a later call.
  if (!errors_.empty()) return Batch{std::exchange(errors_, {})};
  if (!rescan_ && !any_due(now)) return std::nullopt;
  std::vector<Pending> due;
  due.reserve(pending_.size());
  for (auto& [key, pending] : pending_)
    due.push_back(std::move(pending));
  pending_.clear();
  // The map iterates by key; sorting by `order` restores first-seen order.
  std::sort(due.begin(), due.end(),
            [](const Pending& a, const Pending& b) { return a.order < b.order; });
  std::vector<Event> events;
  if (std::exchange(rescan_, false)) events.push_back(Event{{}, true});
  for (auto& p : due)
    events.push_back(Event{std::move(p.paths), false});
  return Batch{std::move(events)};
}

}  // namespace quillow_server::watch
