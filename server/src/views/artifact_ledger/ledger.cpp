#include "artifact_ledger/ledger.hpp"

#include <algorithm>

namespace quillow_server::artifact_history::ledger {

std::vector<contract::ArtifactVersion>& Ledger::versions_of(const std::string& url) {
  auto [it, added] = version_positions_.try_emplace(url, versions_.size());
  if (added) versions_.emplace_back(url, std::vector<contract::ArtifactVersion>{});
  return versions_[it->second].second;
}

void Ledger::read_events(std::vector<event::ArtifactEvent> events,
                         const std::unordered_map<std::string, std::string>& session_ids,
                         const std::unordered_set<std::string>& other_scope_ids) {
  std::erase_if(events, [&](const event::ArtifactEvent& e) {
    return other_scope_ids.contains(e.session_id());
  });
  std::stable_sort(events.begin(), events.end(),
                   [](const event::ArtifactEvent& a, const event::ArtifactEvent& b) {
                     return a.timestamp() > b.timestamp();
                   });
  for (event::ArtifactEvent& e : events) {
    if (auto* deleted = std::get_if<event::ArtifactEvent::Deleted>(&e.value)) {
      deletions_.try_emplace(deleted->url, deleted->timestamp);
      continue;
    }
    auto& published = std::get<event::ArtifactEvent::Published>(e.value);
    std::optional<std::string> session;
    if (auto it = session_ids.find(published.session_id); it != session_ids.end()) {
      session = it->second;
    }
    if (published.title) titles_.try_emplace(published.url, *published.title);
    versions_of(published.url)
        .push_back(contract::ArtifactVersion{std::move(published.timestamp), std::move(session),
                                             published.seq});
  }
}

void Ledger::read_published(const std::vector<claude_desktop::read::PublishedListing>& listings) {
  for (const auto& listing : listings) {
    auto title = desktop_titles_.find(listing.url);
    if (title == desktop_titles_.end()) {
      desktop_titles_.emplace(listing.url, std::pair{listing.title, listing.updated});
    } else if (title->second.second < listing.updated) {
      title->second = {listing.title, listing.updated};
    }
    auto& versions = versions_of(listing.url);
    const bool known = std::any_of(versions.begin(), versions.end(), [&](const auto& v) {
      return v.session_id == listing.session_id || v.at == listing.updated;
    });
    if (!known) {
      versions.push_back(
          contract::ArtifactVersion{listing.updated, listing.session_id, std::nullopt});
    }
  }
}

contract::Artifact Ledger::artifact(const std::string& url,
                                    std::vector<contract::ArtifactVersion> versions) const {
  std::stable_sort(versions.begin(), versions.end(),
                   [](const auto& a, const auto& b) { return a.at > b.at; });
  contract::Timestamp updated_at = versions.front().at;
  std::string title = url;
  if (auto it = desktop_titles_.find(url); it != desktop_titles_.end()) {
    title = it->second.first;
  } else if (auto t = titles_.find(url); t != titles_.end()) {
    title = t->second;
  }
  const auto deletion = deletions_.find(url);
  const bool deleted = deletion != deletions_.end() && deletion->second > updated_at;
  return contract::Artifact{deleted, std::move(title), std::move(updated_at), url,
                            std::move(versions)};
}

std::vector<contract::Artifact> Ledger::into_artifacts() && {
  std::vector<contract::Artifact> out;
  out.reserve(versions_.size());
  for (auto& [url, versions] : versions_)
    out.push_back(artifact(url, std::move(versions)));
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.updated_at > b.updated_at; });
  return out;
}

}  // namespace quillow_server::artifact_history::ledger
