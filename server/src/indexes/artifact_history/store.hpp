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
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "artifact_history/event.hpp"
#include "sync/poison.hpp"
#include "transcripts/lines_index.hpp"

namespace quillow_server::artifact_history::store {

// The events by key, in the order keys were first inserted; replacing an
// event keeps its key's place. Each event stored gets its URL's and its
// session's numbers (see ArtifactEvent::url_number): the URLs are numbered in
// the order they were first stored, from 1, and so are the sessions.
//
// The list itself is shared with whoever asked for it (`share`) and never
// changes under them: a change made while the list is still held elsewhere
// first copies it, a change made while nobody else holds it happens in
// place. REQUIRES: external synchronization of `put` and `share` (the
// history's lock); the shared lists may be read anywhere, at any time.
class OrderedEvents {
 public:
  // The creation time (ms) of the transcript the entry stored under `key`
  // came from, or none when there is no such entry.
  std::optional<double> created(const std::string& key) const;
  // Inserts at the end, or replaces the key's entry in its place.
  void put(std::string key, event::ArtifactEvent event, double created);

  std::size_t size() const { return events_->size(); }
  // The events as they stand now; valid until the next `put`.
  const std::vector<event::ArtifactEvent>& events() const { return *events_; }
  // The events as they stand now, in a list that nothing changes afterwards.
  event::Events share() const { return events_; }

 private:
  struct Place {
    std::size_t index;  // in *events_
    double created;
  };

  // The list, made this map's own first when someone else still holds it.
  std::vector<event::ArtifactEvent>& writable();

  std::shared_ptr<std::vector<event::ArtifactEvent>> events_ =
      std::make_shared<std::vector<event::ArtifactEvent>>();
  std::unordered_map<std::string, Place> places_;
  std::unordered_map<std::string, std::uint32_t> url_numbers_;
  std::unordered_map<std::string, std::uint32_t> session_numbers_;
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

  // Every kept event, in the history's order, as they stand now: later
  // merges never change the list handed out (takes the lock only to hand it
  // out; a merge copies the list only while such a list is still held).
  event::Events events() const;

 private:
  friend class EventReader;
  bool merge(std::vector<event::ArtifactEvent> events, double created);

  mutable sync::Mutex<OrderedEvents> map_{"artifact history lock"};
};

}  // namespace quillow_server::artifact_history::store
