// The artifact ledger: versions from transcripts and from Claude Desktop's
// listings, titles, deletions, scopes and the order of artifacts.

#include "artifact_ledger/ledger.hpp"

#include <gtest/gtest.h>

#include "contract/host.hpp"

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

std::vector<contract::Artifact> build(std::vector<ArtifactEvent> events,
                                      std::vector<PublishedListing> listings = {}) {
  Ledger ledger;
  ledger.read_events(std::move(events), kSessions, kOtherScope);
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

TEST(Ledger, EqualTimesKeepTheHistorysOrder) {
  const auto artifacts = build({published(A, "2026-01-01T10:00:00Z", "cli-1", "First", 1),
                                published(A, "2026-01-01T10:00:00Z", "cli-2", "Second", 2)});
  ASSERT_EQ(artifacts.size(), 1u);
  EXPECT_EQ(artifacts[0].title, "First");
  EXPECT_EQ(artifacts[0].versions, (std::vector<contract::ArtifactVersion>{
                                       version("2026-01-01T10:00:00Z", "local_1", 1),
                                       version("2026-01-01T10:00:00Z", "local_2", 2)}));
  EXPECT_TRUE(build({}).empty());
}

}  // namespace
}  // namespace quillow_server::artifact_history::ledger
