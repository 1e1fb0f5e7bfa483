#pragma once

// A map from text keys to values that holds at most `capacity` entries and
// forgets the least recently touched one first. Any local process can post
// hook input with made-up session ids, so the maps fed by those posts must
// not grow without end.
//
// Not synchronised: the owner keeps it behind its own lock.

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quillow_server::session_status {

template <class V>
class RecentMap {
 public:
  using Entry = std::pair<std::string, V>;
  using iterator = typename std::list<Entry>::iterator;
  using const_iterator = typename std::list<Entry>::const_iterator;

  explicit RecentMap(std::size_t capacity) : capacity_(capacity) {}
  RecentMap(const RecentMap&) = delete;
  RecentMap& operator=(const RecentMap&) = delete;

  // The value of `key`, made the most recent; nullptr when absent.
  V* touch(std::string_view key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    entries_.splice(entries_.end(), entries_, found->second);
    return &found->second->second;
  }

  // Stores `value` for `key` as the most recent entry, dropping the least
  // recent one when the map would exceed its capacity.
  void insert_or_assign(std::string_view key, V value) {
    if (V* held = touch(key)) {
      *held = std::move(value);
      return;
    }
    if (entries_.size() >= capacity_ && !entries_.empty()) erase(entries_.begin());
    entries_.emplace_back(std::string(key), std::move(value));
    const auto last = std::prev(entries_.end());
    index_.emplace(std::string_view(last->first), last);
  }

  // Removes the entry at `at`; returns the entry after it.
  iterator erase(iterator at) {
    index_.erase(std::string_view(at->first));
    return entries_.erase(at);
  }

  // Entries from the least to the most recent.
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  const std::size_t capacity_;
  std::list<Entry> entries_;
  // Keys view the texts held by `entries_`, whose nodes never move.
  std::unordered_map<std::string_view, iterator> index_;
};

}  // namespace quillow_server::session_status
