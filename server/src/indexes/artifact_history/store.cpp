#include "artifact_history/store.hpp"

#include "artifact_history/scan.hpp"

namespace quillow_server::artifact_history::store {

OrderedEvents::Entry* OrderedEvents::find(const std::string& key) {
  auto it = positions_.find(key);
  return it == positions_.end() ? nullptr : &slots_[it->second].second;
}

void OrderedEvents::put(std::string key, Entry entry) {
  if (auto it = positions_.find(key); it != positions_.end()) {
    slots_[it->second].second = std::move(entry);
    return;
  }
  positions_.emplace(key, slots_.size());
  slots_.emplace_back(std::move(key), std::move(entry));
}

std::string key_of(const event::ArtifactEvent& event) {
  if (const auto* published = std::get_if<event::ArtifactEvent::Published>(&event.value)) {
    return published->url + " " +
           (published->version ? *published->version : published->timestamp.text());
  }
  return event.url() + " delete " + event.timestamp().text();
}

bool merge_event(OrderedEvents& map, event::ArtifactEvent event, double created) {
  std::string key = key_of(event);
  if (const OrderedEvents::Entry* stored = map.find(key);
      stored != nullptr && stored->created <= created) {
    return false;
  }
  map.put(std::move(key), OrderedEvents::Entry{std::move(event), created});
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

std::vector<event::ArtifactEvent> ArtifactHistory::events() const {
  auto map = map_.lock();
  std::vector<event::ArtifactEvent> out;
  out.reserve(map->size());
  for (const auto& [key, entry] : map->slots())
    out.push_back(entry.event);
  return out;
}

}  // namespace quillow_server::artifact_history::store
