/*
 * Tests ClaudeDesktop, which reads the desktop app's folder (session files under
 * claude-code-sessions, its configuration files and the Local Storage leveldb) into session views,
 * chapter edits and id lookups. watch() starts watchers that bump the SnapshotCache generation and
 * call the given callback, which the tests route through changes::Changes to a Receiver and count
 * with drain(). Folder contents come from the desktop_fixture helpers, and eventually() polls
 * until a watched change has been taken in. The tests cover the path filter, reads before and
 * while watching, a deleted and recreated sessions folder, an absent folder, and lookups by
 * session and CLI ids.
 */
#include "claude_desktop/claude_desktop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "changes/changes.hpp"
#include "desktop_fixture.hpp"
#include "testing/eventually.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_server::claude_desktop {
namespace {

namespace fs = std::filesystem;
namespace fx = quillow_tools::desktop_fixture;
using namespace std::chrono_literals;

using quillow_testing::eventually;

// Takes every pending item without waiting and returns how many there were; each Message among
// them must be a "changed" event with "{}" as its data, other items are counted unchecked.
int drain(changes::Receiver& receiver) {
  int n = 0;
  while (auto m = receiver.try_recv()) {
    if (auto* message = std::get_if<changes::Message>(&*m)) {
      EXPECT_EQ(message->event, "changed");
      EXPECT_EQ(message->data, "{}");
    }
    ++n;
  }
  return n;
}

TEST(DesktopPathFilter, ComponentWiseMatches) {
  const auto paths = paths::DesktopPaths::under("/d");
  // Matching goes by path components: a doubled slash, "." and a trailing slash still match,
  // "claude-code-sessions-old" shares only a prefix and fails, file names are compared exactly and
  // case-sensitively, and the folder itself or other files in it do not pass.
  const std::pair<const char*, bool> cases[] = {
      {"/d/claude-code-sessions", true},
      {"/d/claude-code-sessions/", true},
      {"/d//claude-code-sessions/a/b/local_x.json", true},
      {"/d/./claude-code-sessions/a", true},
      {"/d/claude-code-sessions-old/a", false},
      {"/d/claude_desktop_config.json", true},
      {"/d/ccd-session-presets.json", true},
      {"/d/config.json", true},
      {"/d/config.json.tmp", false},
      {"/d/Config.json", false},
      {"/d/Local Storage/leveldb/000003.log", false},
      {"/d/window-state.json", false},
      {"/d", false},
  };
  for (const auto& [path, passes] : cases) {
    EXPECT_EQ(ClaudeDesktop::is_desktop_path(paths, path), passes) << path;
  }
}

// A fresh cache is at generation 1 after a single change, and exactly one message reaches the
// subscriber.
TEST(ClaudeDesktopChange, BumpsTheGenerationBeforeNotifying) {
  ClaudeDesktop::SnapshotCache cache;
  changes::Changes changes("changed");
  auto receiver = changes.subscribe();
  ClaudeDesktop::on_change(cache, [&changes] { changes.notify(); });
  EXPECT_EQ(cache.generation(), 1u);
  EXPECT_EQ(drain(receiver), 1);
}

// dir is declared before desktop and changes before receiver, so each is built from a member that
// already exists; the folder is filled in the constructor body, after desktop is made.
class Desktop : public testing::Test {
 protected:
  Desktop() { fx::write_desktop_folder(dir.path()); }
  quillow_testing::TempDir dir;
  ClaudeDesktop desktop{paths::DesktopPaths::under(dir.path())};
  changes::Changes changes{"changed"};
  changes::Receiver receiver = changes.subscribe();
};

// Before watch() the Local Storage marks are not applied: no session shows kWeb as unread and
// kParser has no chapters, while sessions are already served.
TEST_F(Desktop, ServesReadsBeforeTheWatchersStart) {
  auto view = desktop.read(std::nullopt);
  ASSERT_TRUE(view.has_value() && view->has_value());
  for (const auto& s : (*view)->sessions)
    EXPECT_FALSE(s.unread && s.id == fx::kWeb);
  EXPECT_TRUE(desktop.chapters_of(fx::kParser).user_chapters.empty());
  EXPECT_FALSE(desktop.snapshot_cache().watched());
}

TEST_F(Desktop, WatchReadsLocalStorageAndFollowsChanges) {
  // watch() returns two watchers and performs the first Local Storage reload, which sends one
  // message.
  auto watchers = desktop.watch([this] { changes.notify(); });
  ASSERT_TRUE(watchers.has_value()) << watchers.error().display();
  EXPECT_EQ(watchers->size(), 2u);
  EXPECT_TRUE(desktop.snapshot_cache().watched());
  EXPECT_EQ(drain(receiver), 1);  // the first Local Storage reload changed both values

  const auto org1 =
      contract::Scope{*json::Uuid::parse(fx::kAccount1), *json::Uuid::parse(fx::kOrg1)};
  auto view = desktop.read(org1);
  ASSERT_TRUE(view.has_value() && view->has_value());
  std::vector<std::string> unread;
  for (const auto& s : (*view)->sessions) {
    if (s.unread) unread.push_back(s.id);
  }
  // With the fixture's Local Storage, kScratch and kWeb are the unread sessions of org1, in this
  // order.
  EXPECT_EQ(unread, (std::vector<std::string>{std::string(fx::kScratch), std::string(fx::kWeb)}));
  const auto edits = desktop.chapters_of(fx::kParser);
  EXPECT_EQ(edits.renames.at("toolu_a"), "Renamed \u2713");
  EXPECT_EQ(edits.hidden, std::unordered_set<std::string>{"toolu_h"});
  EXPECT_TRUE(desktop.chapters_of("unknown").user_chapters.empty());

  // A configuration file saved: one generation step, one message.
  const auto before = desktop.snapshot_cache().generation();
  // Presets whose byAccount is empty leave org1 with no environments once the new generation is
  // read.
  dir.write("ccd-session-presets.json", R"({"byAccount":{}})");
  ASSERT_TRUE(eventually([&] { return desktop.snapshot_cache().generation() > before; }));
  auto after = desktop.read(org1);
  ASSERT_TRUE(after.has_value() && after->has_value());
  EXPECT_TRUE((*after)->environments.empty());
  EXPECT_TRUE(eventually([&] { return drain(receiver) > 0; }));

  // The unread marks follow Local Storage.
  fx::write_leveldb(dir.path() / "Local Storage" / "leveldb", {},
                    {{fx::item_key(fx::kUnreadItem),
                      fx::latin1_value(R"({"state":{"unreadIds":[],"explicitUnreadIds":[]}})")}});
  EXPECT_TRUE(eventually([&] {
    auto v = desktop.read(org1);
    return std::ranges::none_of((*v)->sessions, [](const auto& s) { return s.unread; });
  }));
  // And so do the chapter edits.
  fx::write_leveldb(dir.path() / "Local Storage" / "leveldb", {},
                    {{fx::item_key(fx::kChaptersItem), fx::utf16_value(R"({"state":{}})")}});
  EXPECT_TRUE(eventually([&] { return desktop.chapters_of(fx::kParser).renames.empty(); }));
}

TEST_F(Desktop, SessionsFolderDeletedAndCreatedAgainIsStillFollowed) {
  auto watchers = desktop.watch([this] { changes.notify(); });
  ASSERT_TRUE(watchers.has_value());
  const auto sessions = desktop.paths().sessions;
  // With the sessions folder gone a read still succeeds but holds no view.
  fs::remove_all(sessions);
  ASSERT_TRUE(eventually([&] {
    auto v = desktop.read(std::nullopt);
    return v.has_value() && !v->has_value();
  }));
  const auto scope = std::string(fx::kAccount2) + "/" + std::string(fx::kOrg3);
  // Recreating the folder with one session file under a new account and organisation brings a view
  // with that one session back.
  dir.write(fs::path("claude-code-sessions") / scope / "local_new.json",
            R"({"sessionId":"local_new","title":"New","lastActivityAt":5})");
  EXPECT_TRUE(eventually([&] {
    auto v = desktop.read(std::nullopt);
    return v.has_value() && v->has_value() && (*v)->sessions.size() == 1;
  }));
  // A new organisation folder of an existing account.
  const auto more = std::string(fx::kAccount2) + "/" + std::string(fx::kOrg1);
  // A second organisation folder under the same account is picked up too, giving two scopes.
  dir.write(fs::path("claude-code-sessions") / more / "local_more.json",
            R"({"sessionId":"local_more","title":"More","lastActivityAt":9})");
  EXPECT_TRUE(eventually([&] {
    auto v = desktop.read(std::nullopt);
    return v.has_value() && v->has_value() && (*v)->scopes.size() == 2;
  }));
}

TEST(DesktopWithoutFolder, WatchWarnsThreeTimesAndStaysUnwatched) {
  quillow_testing::TempDir dir;
  // The desktop folder does not exist at all.
  const auto paths = paths::DesktopPaths::under(dir.path() / "absent");
  ClaudeDesktop desktop(paths);
  changes::Changes changes("changed");
  quillow_testing::LogCapture log;
  auto watchers = desktop.watch([&changes] { changes.notify(); });
  ASSERT_TRUE(watchers.has_value());
  EXPECT_EQ(watchers->size(), 2u);
  EXPECT_FALSE(desktop.snapshot_cache().watched());
  // Three warnings are logged in this order: the sessions folder, the desktop folder, then Local
  // Storage.
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{
                "not watched, it does not exist: " + paths.sessions.string(),
                "not watched, it does not exist: " + (dir.path() / "absent").string(),
                "not watched, it does not exist: " + paths.local_storage.string()}));
  auto view = desktop.read(std::nullopt);
  ASSERT_TRUE(view.has_value());
  EXPECT_FALSE(view->has_value());
  // Unwatched: every read sees the folder as it is now.
  dir.write("absent/claude_desktop_config.json", "{}");
  dir.write("absent/claude-code-sessions/" + std::string(fx::kAccount1) + "/" +
                std::string(fx::kOrg1) + "/local_1.json",
            R"({"sessionId":"local_1","title":"One","lastActivityAt":1})");
  view = desktop.read(std::nullopt);
  ASSERT_TRUE(view.has_value() && view->has_value());
  EXPECT_EQ((*view)->sessions.size(), 1u);
}

TEST(DesktopLookups, TranscriptIdsAndTheClaudeCodeMap) {
  quillow_testing::TempDir dir;
  const std::string a = "aaaaaaaa-0000-4000-8000-000000000001/00000000-0000-4000-8000-000000000001";
  const std::string b = "bbbbbbbb-0000-4000-8000-000000000001/00000000-0000-4000-8000-000000000001";
  // local_1 and local_2 share session s1: transcript_id_of gives c1 from local_1, and the empty
  // lastAssistantCliSessionId there falls back to cliSessionId.
  dir.write(
      "claude-code-sessions/" + a + "/local_1.json",
      R"({"sessionId":"s1","lastActivityAt":1,"cliSessionId":"c1","lastAssistantCliSessionId":""})");
  dir.write("claude-code-sessions/" + a + "/local_2.json",
            R"({"sessionId":"s1","lastActivityAt":1,"cliSessionId":"later"})");
  dir.write(
      "claude-code-sessions/" + a + "/local_3.json",
      R"({"sessionId":"s3","lastActivityAt":1,"cliSessionId":"x","lastAssistantCliSessionId":"y"})");
  dir.write(
      "claude-code-sessions/" + a + "/local_4.json",
      R"({"sessionId":"s4","lastActivityAt":1,"cliSessionId":"same","lastAssistantCliSessionId":"same"})");
  dir.write("claude-code-sessions/" + b + "/local_5.json",
            R"({"sessionId":"s5","lastActivityAt":1,"cliSessionId":"x"})");
  dir.write("claude-code-sessions/" + b + "/local_6.json",
            R"({"sessionId":"s6","lastActivityAt":1})");
  ClaudeDesktop desktop(paths::DesktopPaths::under(dir.path()));

  EXPECT_EQ(desktop.transcript_id_of("s1").value(), std::optional<std::string>("c1"));
  // s3 has both ids and the lastAssistantCliSessionId y is preferred over x; s6 has none and an
  // unknown id finds nothing, both as an empty optional inside a successful result.
  EXPECT_EQ(desktop.transcript_id_of("s3").value(), std::optional<std::string>("y"));
  EXPECT_EQ(desktop.transcript_id_of("s6").value(), std::optional<std::string>());
  EXPECT_EQ(desktop.transcript_id_of("unknown").value(), std::optional<std::string>());

  auto map = desktop.sessions_by_cli_id();
  ASSERT_TRUE(map.has_value());
  // Every distinct CLI id of either kind is a key, so "same", named twice by s4, is one key.
  EXPECT_EQ(map->size(), 5u);                // c1, later, x, y, same
  EXPECT_EQ(map->at("x").session_id, "s5");  // the later file wins across scopes
  EXPECT_EQ(map->at("x").scope.account_id.to_string(), "bbbbbbbb-0000-4000-8000-000000000001");
  EXPECT_EQ(map->at("y").session_id, "s3");
  EXPECT_EQ(map->at("same").session_id, "s4");

  // An unparsable config.json makes all three lookups fail instead of returning sessions.
  dir.write("config.json", "{");
  EXPECT_FALSE(desktop.transcript_id_of("s1").has_value());
  EXPECT_FALSE(desktop.sessions_by_cli_id().has_value());
  EXPECT_FALSE(desktop.read(std::nullopt).has_value());
}

}  // namespace
}  // namespace quillow_server::claude_desktop
