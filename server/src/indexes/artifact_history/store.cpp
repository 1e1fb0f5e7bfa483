/*
 * Keeps the artifact events seen across transcripts, one per key, in first-seen order. An
 * EventReader collects events from the lines it is given and, when kept, hands them to
 * ArtifactHistory::merge. Under the map's lock, merge keeps for each key the event with the
 * smallest created value. The list is copy-on-write: events() shares it, and the next change
 * copies it while any share is still held.
 */
#include "artifact_history/store.hpp"

#include <atomic>

#include "artifact_history/scan.hpp"

namespace quillow_server::artifact_history::store {

std::optional<double> OrderedEvents::created(const std::string& key) const {
  auto it = places_.find(key);
  if (it == places_.end()) return std::nullopt;
  return it->second.created;
}

std::vector<event::ArtifactEvent>& OrderedEvents::writable() {
  if (events_.use_count() > 1) {
    events_ = std::make_shared<std::vector<event::ArtifactEvent>>(*events_);
  } else {
    // The last other holder let go without any lock: its reads of the list
    // must be over before the list changes in place.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *events_;
}

void OrderedEvents::put(std::string key, event::ArtifactEvent event, double created) {
  const auto number = [](std::unordered_map<std::string, std::uint32_t>& numbers,
                         const std::string& text) {
    // Numbers start at 1 in first-seen order, and try_emplace leaves a known text its number, so
    // URLs a, b, a get 1, 2, 1.
    const auto next = static_cast<std::uint32_t>(numbers.size() + 1);
    return numbers.try_emplace(text, next).first->second;
  };
  event.url_number = number(url_numbers_, event.url());
  event.session_number = number(session_numbers_, event.session_id());
  event.keep_time_in_place();
  std::vector<event::ArtifactEvent>& events = writable();
  if (auto it = places_.find(key); it != places_.end()) {
    it->second.created = created;
    // A replaced key keeps its place, so the list stays in order of first sight.
    events[it->second.index] = std::move(event);
    return;
  }
  places_.emplace(std::move(key), Place{events.size(), created});
  events.push_back(std::move(event));
}

std::string key_of(const event::ArtifactEvent& event) {
  if (const auto* published = std::get_if<event::ArtifactEvent::Published>(&event.value)) {
    // A publication is keyed by URL and version, or by URL and timestamp when it has no version;
    // the word delete keeps a deletion's key apart from a versionless publication with the same
    // timestamp.
    return published->url + " " +
           (published->version ? *published->version : published->timestamp.text());
  }
  return event.url() + " delete " + event.timestamp().text();
}

bool merge_event(OrderedEvents& map, event::ArtifactEvent event, double created) {
  std::string key = key_of(event);
  // Equal or larger created values lose: with 5 stored, an event created at 3 replaces it and one
  // created at 7 is dropped.
  if (const auto stored = map.created(key); stored && *stored <= created) return false;
  map.put(std::move(key), std::move(event), created);
  return true;
}

void EventReader::read(std::string_view lines) {
  transcripts::tail::RunMarks marks(lines);
  read_marked(marks);
}

void EventReader::read_marked(transcripts::tail::RunMarks& marks) {
  for (const std::string& line : scan::candidate_lines(marks)) {
    if (auto found = event::ArtifactEvent::from_line(line)) events_.push_back(std::move(*found));
  }
}

bool EventReader::keep() && {
  return history_.merge(std::move(events_), created_);
}

std::unique_ptr<transcripts::tail::LineReader> ArtifactHistory::reader(
    const transcripts::tail::ReadStart& start) {
  return std::make_unique<EventReader>(*this, start.created);
}

bool ArtifactHistory::merge(std::vector<event::ArtifactEvent> events, double created) {
  if (events.empty()) return false;
  auto map = map_.lock();
  bool changed = false;
  for (auto& e : events)
    changed = merge_event(*map, std::move(e), created) || changed;
  return changed;
}

event::Events ArtifactHistory::events() const {
  return map_.read()->share();
}

}  // namespace quillow_server::artifact_history::store
