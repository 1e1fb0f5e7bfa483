#pragma once

// The artifact history: every artifact publication and deletion found in any
// Claude Code transcript, once each, in memory.
//
// The transcript tail feeds it (it is a LinesIndex). One event is kept per
// key: a publication by "{url} {version}" ("{url} {timestamp}" without a
// version), a deletion by "{url} delete {timestamp}". When several transcripts
// hold the same key (a resumed session copies its history into a new file),
// the event of the earliest-created file wins; between files created at the
// same time, the one committed first. Events are never removed.
//
// Lock: "artifact history lock", taken by `keep` (for one file's whole merge)
// and by `events`; nothing else is locked while it is held.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "artifact_history/event.hpp"
#include "sync/poison.hpp"
#include "transcripts/lines_index.hpp"

namespace quillow_server::artifact_history::store {

// The events by key, in the order keys were first inserted; replacing an
// event keeps its key's place.
class OrderedEvents {
 public:
  struct Entry {
    event::ArtifactEvent event;
    double created = 0;  // creation time (ms) of the transcript it came from
  };

  // The entry stored under `key`, or nullptr.
  Entry* find(const std::string& key);
  // Inserts at the end, or replaces the key's entry in its place.
  void put(std::string key, Entry entry);

  std::size_t size() const { return slots_.size(); }
  const std::vector<std::pair<std::string, Entry>>& slots() const { return slots_; }

 private:
  std::vector<std::pair<std::string, Entry>> slots_;
  std::unordered_map<std::string, std::size_t> positions_;
};

// The key of an event (see above).
std::string key_of(const event::ArtifactEvent& event);

// Merges one event read from a file created at `created`: a stored entry of
// the same key from a file created no later stays and the result is false;
// otherwise the event is inserted (at the end) or replaces the entry (in
// place) and the result is true.
bool merge_event(OrderedEvents& map, event::ArtifactEvent event, double created);

class ArtifactHistory;

// The reader of one read of one transcript.
class EventReader final : public transcripts::tail::LineReader {
 public:
  EventReader(ArtifactHistory& history, double created) : history_(history), created_(created) {}

  // Scans the run for artifact events; takes no lock.
  void read(std::string_view lines) override;
  // The same, with the run's candidate lines taken from its shared marker
  // pass.
  void read_marked(transcripts::tail::RunMarks& marks) override;

  // Merges the events found, in line order (takes the history's lock). True
  // when at least one was added or replaced an entry.
  bool keep() && override;

  const std::vector<event::ArtifactEvent>& found() const { return events_; }

 private:
  ArtifactHistory& history_;
  const double created_;
  std::vector<event::ArtifactEvent> events_;
};

class ArtifactHistory final : public transcripts::tail::LinesIndex {
 public:
  ArtifactHistory() = default;
  ArtifactHistory(const ArtifactHistory&) = delete;
  ArtifactHistory& operator=(const ArtifactHistory&) = delete;

  // A reader for one read of one file; uses only the start's creation time.
  // Takes no lock.
  std::unique_ptr<transcripts::tail::LineReader> reader(
      const transcripts::tail::ReadStart& start) override;

  // A copy of every kept event, in the history's order (takes the lock).
  std::vector<event::ArtifactEvent> events() const;

 private:
  friend class EventReader;
  bool merge(std::vector<event::ArtifactEvent> events, double created);

  mutable sync::Mutex<OrderedEvents> map_{"artifact history lock"};
};

}  // namespace quillow_server::artifact_history::store
