// The artifact ledger: versions from transcripts and from Claude Desktop's
// listings, titles, deletions, scopes and the order of artifacts.

#include "artifact_ledger/ledger.hpp"

#include <gtest/gtest.h>

#include "artifact_history/store.hpp"
#include "contract/host.hpp"
#include "contract/record_io.hpp"
#include "json/writer.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace quillow_server::artifact_history::ledger {
namespace {

using claude_desktop::read::PublishedListing;
using event::ArtifactEvent;

contract::Timestamp ts(std::string_view text) {
  return contract::Timestamp::try_from(text).value();
}

ArtifactEvent published(std::string url, std::string_view at, std::string session,
                        std::optional<std::string> title = std::nullopt, std::int64_t seq = 1) {
  return {ArtifactEvent::Published{std::move(url), ts(at), std::move(session), std::move(title),
                                   std::nullopt, seq}};
}

ArtifactEvent deleted(std::string url, std::string_view at, std::string session = "cli-1") {
  return {ArtifactEvent::Deleted{std::move(url), ts(at), std::move(session)}};
}

PublishedListing listing(std::string session, std::string url, std::string title,
                         std::string_view updated) {
  return {std::move(session), std::move(url), std::move(title), ts(updated)};
}

contract::ArtifactVersion version(std::string_view at, std::optional<std::string> session,
                                  std::optional<std::int64_t> seq) {
  return {ts(at), std::move(session), seq};
}

const std::string kArtifacts = "https://" + std::string(contract::claude_web_host) + "/artifact/";
const std::string A = kArtifacts + "a";
const std::string B = kArtifacts + "b";
const std::string C = kArtifacts + "c";
const std::string D = kArtifacts + "d";
const std::unordered_map<std::string, std::string> kSessions = {{"cli-1", "local_1"},
                                                                {"cli-2", "local_2"}};
const std::unordered_set<std::string> kOtherScope = {"cli-other"};

// The events as the history hands them out: in the same order, each with
// its URL's number.
event::Events numbered(const std::vector<ArtifactEvent>& events) {
  store::OrderedEvents history;
  for (std::size_t i = 0; i < events.size(); ++i)
    history.put(std::to_string(i), events[i], 0);
  return history.share();
}

std::vector<contract::Artifact> build(std::vector<ArtifactEvent> events,
                                      std::vector<PublishedListing> listings = {}) {
  Ledger ledger;
  ledger.read_events(std::make_shared<const std::vector<ArtifactEvent>>(std::move(events)),
                     kSessions, kOtherScope);
  ledger.read_published(listings);
  return std::move(ledger).into_artifacts();
}

TEST(Ledger, VersionsTitlesAndSessionsFromTranscripts) {
  const auto artifacts = build({
      published(A, "2026-01-01T10:00:00Z", "cli-1", "Old title", 1),
      published(A, "2026-01-01T12:00:00Z", "cli-unknown", std::nullopt, 3),
      published(A, "2026-01-01T11:00:00Z", "cli-2", "Middle title", 2),
  });
  ASSERT_EQ(artifacts.size(), 1u);
  const auto& a = artifacts[0];
  EXPECT_EQ(a.url, A);
  // The newest publication with a title gives it.
  EXPECT_EQ(a.title, "Middle title");
  EXPECT_EQ(a.updated_at, ts("2026-01-01T12:00:00Z"));
  EXPECT_FALSE(a.deleted);
  EXPECT_EQ(a.versions, (std::vector<contract::ArtifactVersion>{
                            version("2026-01-01T12:00:00Z", std::nullopt, 3),
                            version("2026-01-01T11:00:00Z", "local_2", 2),
                            version("2026-01-01T10:00:00Z", "local_1", 1)}));
}

TEST(Ledger, Deletions) {
  struct Case {
    std::string deletion_at;
    bool deleted;
  };
  const std::vector<Case> cases = {
      {"2026-01-01T09:00:00Z", false},
      {"2026-01-01T10:00:00Z", false},      // the same time text is no later
      {"2026-01-01T10:00:00.500Z", false},  // "." sorts before "Z"
      {"2026-01-01T11:00:00Z", true},
  };
  for (const auto& c : cases) {
    const auto artifacts = build({published(A, "2026-01-01T10:00:00Z", "cli-1"),
                                  deleted(A, c.deletion_at), deleted(A, "2026-01-01T08:00:00Z")});
    ASSERT_EQ(artifacts.size(), 1u);
    EXPECT_EQ(artifacts[0].deleted, c.deleted) << c.deletion_at;
    EXPECT_EQ(artifacts[0].versions.size(), 1u);
  }
  // Only deletions: no artifact.
  EXPECT_TRUE(build({deleted(A, "2026-01-01T10:00:00Z")}).empty());
}

TEST(Ledger, OtherScopesAreLeftOut) {
  const auto artifacts = build({published(A, "2026-01-01T10:00:00Z", "cli-other"),
                                published(B, "2026-01-01T10:00:00Z", "cli-1"),
                                published(B, "2026-01-01T11:00:00Z", "cli-other"),
                                deleted(B, "2026-01-01T12:00:00Z", "cli-other")});
  ASSERT_EQ(artifacts.size(), 1u);
  EXPECT_EQ(artifacts[0].url, B);
  EXPECT_EQ(artifacts[0].versions.size(), 1u);
  EXPECT_FALSE(artifacts[0].deleted);
}

TEST(Ledger, MergesClaudeDesktopListings) {
  const auto artifacts =
      build({published(A, "2026-01-01T10:00:00Z", "cli-1", "Transcript title", 1),
             published(A, "2026-01-01T11:00:00Z", "cli-unknown", std::nullopt, 2)},
            {
                listing("local_1", A, A, "2026-01-01T13:00:00Z"),  // session already has a version
                listing("local_3", A, "Desktop title", "2026-01-01T11:00:00Z"),  // same time as one
                listing("local_4", A, "Newest title", "2026-01-01T12:00:00Z"),
                listing("local_5", B, "Only desktop", "2026-01-01T09:00:00Z"),
                listing("local_5", B, "Second listing", "2026-01-01T09:30:00Z"),
                listing("local_6", B, "Equal time", "2026-01-01T09:30:00Z"),
            });
  ASSERT_EQ(artifacts.size(), 2u);
  const auto& a = artifacts[0];
  EXPECT_EQ(a.url, A);
  // The listing with the greatest updatedAt names it, even when that is the URL.
  EXPECT_EQ(a.title, A);
  EXPECT_EQ(a.updated_at, ts("2026-01-01T12:00:00Z"));
  EXPECT_EQ(a.versions, (std::vector<contract::ArtifactVersion>{
                            version("2026-01-01T12:00:00Z", "local_4", std::nullopt),
                            version("2026-01-01T11:00:00Z", std::nullopt, 2),
                            version("2026-01-01T10:00:00Z", "local_1", 1)}));
  const auto& b = artifacts[1];
  EXPECT_EQ(b.url, B);
  EXPECT_EQ(b.title, "Second listing");  // an equal updatedAt does not replace
  // One version per listing session, from its first listing.
  EXPECT_EQ(b.versions, (std::vector<contract::ArtifactVersion>{
                            version("2026-01-01T09:30:00Z", "local_6", std::nullopt),
                            version("2026-01-01T09:00:00Z", "local_5", std::nullopt)}));
}

TEST(Ledger, OrderOfArtifacts) {
  const auto artifacts = build(
      {published(A, "2026-01-01T10:00:00Z", "cli-1"), published(B, "2026-01-01T12:00:00Z", "cli-1"),
       published(C, "2026-01-01T10:00:00Z", "cli-1"),
       published(A, "2026-01-01T10:00:00.500Z", "cli-2")},
      {listing("local_9", D, "D", "2026-01-01T10:00:00Z")});
  std::vector<std::string> urls;
  for (const auto& a : artifacts)
    urls.push_back(a.url);
  // Newest first; equal times keep the order URLs were met (sorted transcript
  // publications first, then listings). A's newest is 10:00:00Z, which sorts
  // after 10:00:00.500Z.
  EXPECT_EQ(urls, (std::vector<std::string>{B, A, C, D}));
  EXPECT_EQ(artifacts[1].versions.front().at, ts("2026-01-01T10:00:00Z"));
}

// Two publications of one URL at the same time: the later one, with the
// greater number, is the newer, whichever order the transcripts hold them in;
// equal numbers too keep the history's order.
TEST(Ledger, OfEqualTimesTheGreaterNumberIsTheNewer) {
  const std::string_view at = "2026-01-01T10:00:00Z";
  struct Case {
    const char* name;
    std::vector<ArtifactEvent> events;
    std::string title;
    std::vector<contract::ArtifactVersion> versions;
  };
  const Case cases[] = {
      {"in publication order",
       {published(A, at, "cli-1", "First", 1), published(A, at, "cli-2", "Second", 2)},
       "Second",
       {version(at, "local_2", 2), version(at, "local_1", 1)}},
      {"the later one's transcript first",
       {published(A, at, "cli-2", "Second", 2), published(A, at, "cli-1", "First", 1)},
       "Second",
       {version(at, "local_2", 2), version(at, "local_1", 1)}},
      {"the newer untitled",
       {published(A, at, "cli-1", "First", 1), published(A, at, "cli-2", std::nullopt, 2)},
       "First",
       {version(at, "local_2", 2), version(at, "local_1", 1)}},
      {"an earlier time's greater number",
       {published(A, "2026-01-01T09:00:00Z", "cli-2", "Old", 7),
        published(A, at, "cli-1", "New", 1)},
       "New",
       {version(at, "local_1", 1), version("2026-01-01T09:00:00Z", "local_2", 7)}},
      {"equal numbers",
       {published(A, at, "cli-1", "First", 3), published(A, at, "cli-2", "Second", 3)},
       "First",
       {version(at, "local_1", 3), version(at, "local_2", 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const contract::Artifact want{false, c.title, ts(at), A, c.versions};
    // As given, and as the history hands the events out (numbered).
    const event::Events lists[] = {std::make_shared<const std::vector<ArtifactEvent>>(c.events),
                                   numbered(c.events)};
    for (const event::Events& list : lists) {
      Ledger ledger;
      ledger.read_events(list, kSessions, kOtherScope);
      EXPECT_EQ(std::move(ledger).into_artifacts(), std::vector<contract::Artifact>{want});
      Ledger written;
      written.read_events(list, kSessions, kOtherScope);
      std::string text;
      json::Writer writer(text, json::Writer::Style::compact);
      std::move(written).write_artifacts(writer);
      EXPECT_EQ(text, "[" + contract::to_compact(want) + "]");
    }
    // An artifact made of versions given in the history's order.
    std::vector<contract::ArtifactVersion> given(c.versions.rbegin(), c.versions.rend());
    if (c.name == std::string_view("equal numbers")) given = c.versions;
    EXPECT_EQ(Ledger().artifact(A, given).versions, c.versions);
  }

  // Many versions at one time (sorted another way than a few).
  std::vector<ArtifactEvent> many;
  std::vector<contract::ArtifactVersion> newest_first;
  for (std::int64_t seq = 1; seq <= 40; ++seq) {
    many.push_back(published(A, at, "cli-1", std::nullopt, seq));
    newest_first.insert(newest_first.begin(), version(at, "local_1", seq));
  }
  const auto artifacts = build(many);
  ASSERT_EQ(artifacts.size(), 1u);
  EXPECT_EQ(artifacts[0].versions, newest_first);
  EXPECT_TRUE(build({}).empty());
}

// The fold written out step by step: the kept events sorted newest first
// (by time, stable), walked once, then Claude Desktop's listings, then each URL's
// artifact, then the artifacts sorted newest first (stable).
std::vector<contract::Artifact> walked(std::vector<ArtifactEvent> events,
                                       const std::vector<PublishedListing>& listings) {
  std::erase_if(events,
                [](const ArtifactEvent& e) { return kOtherScope.contains(e.session_id()); });
  std::stable_sort(events.begin(), events.end(),
                   [](const auto& a, const auto& b) { return a.timestamp() > b.timestamp(); });
  std::vector<std::string> order;
  std::map<std::string, std::vector<contract::ArtifactVersion>> versions;
  std::map<std::string, std::string> titles;
  std::map<std::string, std::pair<contract::Timestamp, std::int64_t>> titled;
  std::map<std::string, std::pair<std::string, contract::Timestamp>> desktop;
  std::map<std::string, contract::Timestamp> deletions;
  const auto list_of = [&](const std::string& url) -> std::vector<contract::ArtifactVersion>& {
    if (!versions.contains(url)) order.push_back(url);
    return versions[url];
  };
  for (const auto& e : events) {
    if (const auto* d = std::get_if<ArtifactEvent::Deleted>(&e.value)) {
      deletions.emplace(d->url, d->timestamp);
      continue;
    }
    const auto& p = std::get<ArtifactEvent::Published>(e.value);
    std::optional<std::string> session;
    if (auto it = kSessions.find(p.session_id); it != kSessions.end()) session = it->second;
    // The newest titled publication: of equal times the greater number.
    if (p.title) {
      const auto known = titled.find(p.url);
      if (known == titled.end() ||
          (known->second.first == p.timestamp && known->second.second < p.seq)) {
        titles.insert_or_assign(p.url, *p.title);
        titled.insert_or_assign(p.url, std::pair{p.timestamp, p.seq});
      }
    }
    list_of(p.url).push_back({p.timestamp, session, p.seq});
  }
  for (const auto& l : listings) {
    auto found = desktop.find(l.url);
    if (found == desktop.end() || found->second.second < l.updated)
      desktop.insert_or_assign(l.url, std::pair{l.title, l.updated});
    auto& list = list_of(l.url);
    if (std::none_of(list.begin(), list.end(), [&](const auto& v) {
          return v.session_id == l.session_id || v.at == l.updated;
        })) {
      list.push_back({l.updated, l.session_id, std::nullopt});
    }
  }
  std::vector<contract::Artifact> out;
  for (const auto& url : order) {
    auto list = versions[url];
    // Newest first: of equal times the greater number (none is the least).
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
      return a.at != b.at ? a.at > b.at : a.version > b.version;
    });
    const auto deletion = deletions.find(url);
    out.push_back({deletion != deletions.end() && deletion->second > list.front().at,
                   desktop.contains(url)  ? desktop.at(url).first
                   : titles.contains(url) ? titles.at(url)
                                          : url,
                   list.front().at, url, list});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.updated_at > b.updated_at; });
  return out;
}

// Histories of few URLs, sessions and times, so that equal times, repeated
// sessions, deletions around publications, other scopes and times of other
// lengths (the fraction digits vary) meet often; the history keeps a
// transcript's events together, as the real one does.
TEST(Ledger, FoldsLikeTheStepByStepWalk) {
  std::mt19937 random(20261214);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> urls = {A, B, C, D};
  const std::vector<std::string> clis = {"cli-1", "cli-2", "cli-unknown", "cli-other"};
  const std::vector<std::string> times = {"2026-01-01T10:00:00Z",
                                          "2026-01-01T10:00:00.5Z",
                                          "2026-01-01T10:00:00.500Z",
                                          "2026-01-01T10:00:00.5000001Z",
                                          "2026-01-01T10:00:00.499999999999Z",
                                          "2026-01-01T11:00:00.000Z",
                                          "2026-01-01T09:00:00.000Z"};
  const std::vector<std::string> titles = {"One", "Two", "Quote \" and \\ and \n"};
  // Session ids as written, needing escapes, and longer than any seen.
  const std::vector<std::string> desktop_ids = {"local_1", "local_7", "local_\"8\"\\\t",
                                                "local_" + std::string(300, '9')};
  for (int run = 0; run < 300; ++run) {
    std::vector<ArtifactEvent> events;
    const int transcripts = pick(5);
    for (int t = 0; t < transcripts; ++t) {
      const std::string& cli = clis[static_cast<std::size_t>(pick(4))];
      const int count = pick(6);
      for (int e = 0; e < count; ++e) {
        const std::string& url = urls[static_cast<std::size_t>(pick(4))];
        const std::string& at = times[static_cast<std::size_t>(pick(7))];
        if (pick(4) == 0) {
          events.push_back(deleted(url, at, cli));
        } else {
          std::optional<std::string> title;
          if (pick(2) == 0) title = titles[static_cast<std::size_t>(pick(3))];
          events.push_back(published(url, at, cli, title, pick(9)));
        }
      }
    }
    std::vector<PublishedListing> listings;
    const int listed = pick(4);
    for (int l = 0; l < listed; ++l) {
      listings.push_back(listing(
          desktop_ids[static_cast<std::size_t>(pick(4))], urls[static_cast<std::size_t>(pick(4))],
          titles[static_cast<std::size_t>(pick(3))], times[static_cast<std::size_t>(pick(7))]));
    }

    const auto expected = walked(events, listings);
    EXPECT_EQ(build(events, listings), expected) << "run " << run;
    std::string want = "[";
    for (const auto& artifact : expected)
      want += (want.size() > 1 ? "," : "") + contract::to_compact(artifact);
    want += "]";

    // The list as given (no URL numbers) and as the history hands it out
    // (its URLs numbered): the same artifacts, and written straight from the
    // ledger, the text of those artifacts.
    const event::Events lists[] = {std::make_shared<const std::vector<ArtifactEvent>>(events),
                                   numbered(events)};
    for (const event::Events& list : lists) {
      const bool by_number = list == lists[1];
      {
        Ledger ledger;
        ledger.read_events(list, kSessions, kOtherScope);
        ledger.read_published(listings);
        EXPECT_EQ(std::move(ledger).into_artifacts(), expected)
            << "run " << run << ", numbered " << by_number;
      }
      Ledger ledger;
      ledger.read_events(list, kSessions, kOtherScope);
      ledger.read_published(listings);
      const std::size_t hint = ledger.text_size_hint();
      std::string text;
      json::Writer writer(text, json::Writer::Style::compact);
      std::move(ledger).write_artifacts(writer);
      EXPECT_EQ(text, want) << "run " << run << ", numbered " << by_number;
      EXPECT_GE(hint, text.size()) << "run " << run;
    }
  }
}

}  // namespace
}  // namespace quillow_server::artifact_history::ledger
