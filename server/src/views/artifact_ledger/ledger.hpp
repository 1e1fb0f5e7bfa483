#pragma once

// The artifact ledger: the artifacts the sessions list shows for one scope,
// made for one request from the artifact history's events and Claude
// Desktop's own listings of the scope's published artifacts. Takes no lock;
// works on the caller's copies.
//
// Every time is compared as text, byte by byte (so "…:00Z" counts as later
// than "…:00.500Z"); every sort is stable.

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "artifact_history/event.hpp"
#include "claude_desktop/read.hpp"
#include "contract/sessions.hpp"

namespace quillow_server::artifact_history::ledger {

class Ledger {
 public:
  // Folds in the transcript events (the history's copy, in its order):
  // events of sessions in `other_scope_ids` (Claude Code ids named by another
  // scope's session files) are left out; the rest are taken newest first.
  // A deletion keeps the URL's newest deletion time; a publication adds a
  // version {at: its time, sessionId: `session_ids`[its Claude Code session]
  // or none, version: its seq}, and its title when the URL has none yet.
  void read_events(std::vector<event::ArtifactEvent> events,
                   const std::unordered_map<std::string, std::string>& session_ids,
                   const std::unordered_set<std::string>& other_scope_ids);

  // Folds in Claude Desktop's listings, in order: the listing with the
  // greatest updatedAt gives the URL's title; each listing adds a version
  // {at: updatedAt, sessionId: its session, version: none} unless the URL
  // already has a version of that session or at that time.
  void read_published(const std::vector<claude_desktop::read::PublishedListing>& listings);

  // One artifact per URL that has a version, newest first (by updatedAt).
  std::vector<contract::Artifact> into_artifacts() &&;

  // The artifact of `url`: versions newest first, updatedAt the newest
  // version's time, the title from Claude Desktop, else the transcripts, else
  // the URL; deleted when its newest deletion is later than updatedAt.
  // REQUIRES: `versions` is not empty.
  contract::Artifact artifact(const std::string& url,
                              std::vector<contract::ArtifactVersion> versions) const;

 private:
  std::vector<contract::ArtifactVersion>& versions_of(const std::string& url);

  // URL -> versions, in the order URLs were first met.
  std::vector<std::pair<std::string, std::vector<contract::ArtifactVersion>>> versions_;
  std::unordered_map<std::string, std::size_t> version_positions_;
  std::unordered_map<std::string, std::string> titles_;
  std::unordered_map<std::string, std::pair<std::string, contract::Timestamp>> desktop_titles_;
  std::unordered_map<std::string, contract::Timestamp> deletions_;
};

}  // namespace quillow_server::artifact_history::ledger
