#pragma once

// The artifact ledger: the artifacts the sessions list shows for one scope,
// made for one request from the artifact history's events and Claude
// Desktop's own listings of the scope's published artifacts. Takes no lock;
// works on the caller's copies.
//
// Every time is compared as text, byte by byte (so "…:00Z" counts as later
// than "…:00.500Z"); every sort is stable.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
  // Everything the ledger knows of one URL. A request folds thousands of
  // events into a few hundred URLs, so each event costs one look-up here.
  struct Url {
    std::vector<contract::ArtifactVersion> versions;
    bool listed = false;               // has a place in order_ (a version was added)
    std::optional<std::string> title;  // the newest titled publication's
    std::optional<std::pair<std::string, contract::Timestamp>> desktop;  // title, updatedAt
    std::optional<contract::Timestamp> deletion;                         // the newest
  };

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  // The URL's entry, made empty when it is new.
  std::pair<const std::string, Url>& entry(std::string_view url);
  Url& url(std::string_view url);
  // The URL, given its place in the order of artifacts on its first version.
  Url& listed(std::string_view url);
  contract::Artifact artifact(const std::string& url, const Url& known,
                              std::vector<contract::ArtifactVersion> versions) const;

  // Node-based: order_ points into it.
  std::unordered_map<std::string, Url, TextHash, std::equal_to<>> urls_;
  // The URLs with versions, in the order they got their first one.
  std::vector<std::pair<const std::string*, Url*>> order_;
};

}  // namespace quillow_server::artifact_history::ledger
