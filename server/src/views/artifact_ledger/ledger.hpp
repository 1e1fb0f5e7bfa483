#pragma once

// The artifact ledger: the artifacts the sessions list shows for one scope,
// made for one request from the artifact history's events and Claude
// Desktop's own listings of the scope's published artifacts. Takes no lock;
// works on the caller's copies and on lists of events that never change.
//
// Every time is compared as text, byte by byte (so "…:00Z" counts as later
// than "…:00.500Z"); of two publications at equal times the later one, with
// the greater number, is the newer; every sort is stable.
//
// The ledger keeps the events it is given and points into them, into the
// session ids and into the listings instead of copying their texts: a large
// scope has thousands of versions, and the sessions list only writes them
// out. So `session_ids` and the listings must outlive the ledger.

#include <cstddef>
#include <cstdint>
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

namespace quillow_server::json {
class Writer;
}

namespace quillow_server::artifact_history::ledger {

class Ledger {
 public:
  Ledger() = default;
  // The ledger points into itself.
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  // Folds in the transcript events (the history's list, in its order; the
  // ledger holds on to it):
  // events of sessions in `other_scope_ids` (Claude Code ids named by another
  // scope's session files) are left out; the rest are taken newest first.
  // A deletion keeps the URL's newest deletion time; a publication adds a
  // version {at: its time, sessionId: `session_ids`[its Claude Code session]
  // or none, version: its seq}, and its title when the URL has none yet (of
  // equal times, the greater seq's).
  // REQUIRES: the events' URL and session numbers, those that are not 0,
  // are one history's (equal numbers for equal texts only).
  void read_events(event::Events events,
                   const std::unordered_map<std::string, std::string>& session_ids,
                   const std::unordered_set<std::string>& other_scope_ids);

  // Folds in Claude Desktop's listings, in order: the listing with the
  // greatest updatedAt gives the URL's title; each listing adds a version
  // {at: updatedAt, sessionId: its session, version: none} unless the URL
  // already has a version of that session or at that time.
  void read_published(const std::vector<claude_desktop::read::PublishedListing>& listings);

  // One artifact per URL that has a version, newest first (by updatedAt).
  std::vector<contract::Artifact> into_artifacts() &&;

  // The same list written as the compact JSON array that writing
  // into_artifacts() gives, without making the artifacts. REQUIRES: `out`
  // writes the compact form.
  void write_artifacts(json::Writer& out) &&;

  // About how many bytes write_artifacts adds, erring on the large side.
  std::size_t text_size_hint() const;

  // The artifact of `url`: versions newest first (of equal times, the
  // greater version number first), updatedAt the newest
  // version's time, the title from Claude Desktop, else the transcripts, else
  // the URL; deleted when its newest deletion is later than updatedAt.
  // REQUIRES: `versions` is not empty.
  contract::Artifact artifact(const std::string& url,
                              std::vector<contract::ArtifactVersion> versions) const;

 private:
  // A version. Its time's text is also kept in place (every time of this
  // system is 24 bytes), so sorting and writing thousands of versions reads
  // no memory elsewhere; a longer one is read where it is.
  class Version {
   public:
    // `text` is `at`'s text, wherever the caller reads it; `plain_session`
    // says that `*session` needs no escape in JSON (told once per session).
    Version(const contract::Timestamp& at, std::string_view text, const std::string* session,
            bool plain_session, std::optional<std::int64_t> seq);
    std::string_view at() const;
    const contract::Timestamp& time() const { return *time_; }
    bool plain_session() const { return plain_session_; }

    const std::string* session;  // Claude Desktop session id; null for none
    std::optional<std::int64_t> seq;

   private:
    static constexpr std::size_t kept = 24;
    bool plain_session_;
    const contract::Timestamp* time_;
    bool in_place_ = false;
    std::uint8_t size_ = 0;
    char bytes_[kept];
  };

  // Everything the ledger knows of one URL. A request folds thousands of
  // events into a few hundred URLs, so each event costs one look-up here.
  struct Url {
    std::vector<Version> versions;
    bool listed = false;                 // has a place in order_
    const std::string* title = nullptr;  // the newest titled publication's
    const claude_desktop::read::PublishedListing* desktop = nullptr;  // the latest listing
    const contract::Timestamp* deletion = nullptr;                    // the newest

    // Bookkeeping of one read of events, valid while `read` is its number.
    unsigned read = 0;
    std::size_t incoming = 0;         // versions the read will add
    bool fresh = false;               // got its place in the order in this read
    std::size_t newest = 0;           // index of the read's newest version
    std::size_t newest_position = 0;  // place of its event in the read
    bool titled = false;              // `title` is the read's: title_version holds
    std::size_t title_version = 0;    // index of the version that gave it
  };

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  // Keyed by the URL's text where it was read: in the events the ledger
  // holds, or in the listings, which outlive it.
  using Entry = std::pair<const std::string_view, Url>;

  // The URL's entry, made empty when it is new.
  Entry& entry(std::string_view url);
  // The URL, given its place in the order of artifacts on its first version.
  Url& listed(std::string_view url);
  // The URLs with versions, each with its versions sorted, newest first.
  std::vector<Entry*> finish();
  static contract::Artifact artifact(const Entry& known);
  // Adds what writing `v` takes to version_text_.
  void count_version_text(const Version& v);
  // The versions as the compact JSON array of their records, appended to
  // `text`.
  static void write_versions(std::string& text, const std::vector<Version>& versions);
  static bool deleted(const Url& known);

  // The lists of events read: versions point into them.
  std::vector<event::Events> events_;
  unsigned reads_ = 0;
  // Node-based: order_ points into it.
  std::unordered_map<std::string_view, Url, TextHash, std::equal_to<>> urls_;
  // The URLs with versions, in the order they got their first one.
  std::vector<Entry*> order_;
  // About how many bytes the versions take written, erring on the large side.
  std::size_t version_text_ = 0;
};

}  // namespace quillow_server::artifact_history::ledger
