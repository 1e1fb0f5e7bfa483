// Favorites, seen times, the hooks switch and the deep-link redirect, over
// HTTP.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fs/fd.hpp"
#include "routes/route_testing.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quillow_testing;
using namespace quillow_testing::routes;

// Each test gets its own server over fresh fixture folders and an event subscriber connected
// before any request, so every announcement the test causes reaches `events`.
class UserRoutes : public testing::Test {
 protected:
  RouteServer server;
  EventStream events{server.port()};

  // Favorites are stored per scope, under the data folder's account and org folders of the first
  // fixture scope, the same scope scope1_query names.
  std::string favorites_file() const {
    return read_file(server.folders().data() / fixture::kAccount1 / fixture::kOrg1 /
                     "favorites.json");
  }
  std::string favorite(std::string_view session) const {
    return "/api/favorites/" + std::string(session) + scope1_query();
  }
};

// The session starts unfavorited, so the first DELETE and the repeated PUT change nothing. Exactly
// two "changed" events come, and the activity log gets one true entry and one false entry.
TEST_F(UserRoutes, FavoritesChangeOnlyWhenTheFlagChanges) {
  EXPECT_EQ(server.call(Verb::delete_, favorite(fixture::kParser)).status, 204u);
  EXPECT_EQ(server.call(Verb::put, favorite(fixture::kParser)).status, 204u);
  EXPECT_EQ(server.call(Verb::put, favorite(fixture::kParser)).status, 204u);
  EXPECT_EQ(server.call(Verb::delete_, favorite(fixture::kParser)).status, 204u);
  EXPECT_EQ(events.until(server.mark()),
            (std::vector<Event>{{"changed", "{}"}, {"changed", "{}"}}));
  const std::string log = read_file(server.folders().data() / "activity.json");
  EXPECT_NE(log.find("\"favorite\": true"), std::string::npos);
  EXPECT_NE(log.find("\"favorite\": false"), std::string::npos);
  // Searching again from one past the first hit proves "favorite.changed" appears at least twice
  // in the log.
  EXPECT_NE(log.find("\"favorite.changed\"", log.find("\"favorite.changed\"") + 1),
            std::string::npos);

  // A malformed session id and an unknown query parameter are both refused with 400 and announce
  // nothing, which the empty list up to the next marker shows.
  EXPECT_EQ(server.call(Verb::put, "/api/favorites/local_nope" + scope1_query()).status, 400u);
  EXPECT_EQ(server.call(Verb::put, favorite(fixture::kParser) + "&extra=1").status, 400u);
  EXPECT_EQ(events.until(server.mark()), std::vector<Event>{});
}

// Eight concurrent PUTs of one session all succeed, yet the file holds the id once and only one
// "changed" comes, so exactly one of the calls counts as the change.
TEST_F(UserRoutes, ConcurrentFavoritesStoreTheIdOnce) {
  std::vector<std::thread> callers;
  std::vector<unsigned> statuses(8);
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    callers.emplace_back(
        [&, i] { statuses[i] = server.call(Verb::put, favorite(fixture::kScratch)).status; });
  }
  for (auto& caller : callers)
    caller.join();
  for (unsigned status : statuses)
    EXPECT_EQ(status, 204u);
  const std::string file = favorites_file();
  const auto first = file.find(fixture::kScratch);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(file.find(fixture::kScratch, first + 1), std::string::npos) << file;
  EXPECT_EQ(events.until(server.mark()), (std::vector<Event>{{"changed", "{}"}}));
}

// Unlike favorites, every accepted seen post announces, even one with an empty list.
TEST_F(UserRoutes, SeenMarksEveryListedSessionAndAlwaysAnnounces) {
  const std::string seen = "/api/seen" + scope1_query();
  EXPECT_EQ(server.call(Verb::post, seen, R"({"sessionIds":[]})").status, 204u);
  EXPECT_EQ(
      server
          .call(Verb::post, seen, R"({"sessionIds":[")" + std::string(fixture::kParser) + R"("]})")
          .status,
      204u);
  EXPECT_EQ(events.until(server.mark()),
            (std::vector<Event>{{"changed", "{}"}, {"changed", "{}"}}));
  EXPECT_NE(read_file(server.folders().data() / fixture::kAccount1 / fixture::kOrg1 / "seen.json")
                .find(fixture::kParser),
            std::string::npos);
  // Refused bodies: an unknown member, an id that is not well formed, and a body without
  // sessionIds. None of them announces anything.
  for (const std::string body :
       {R"({"sessionIds":[],"x":1})", R"({"sessionIds":["local_x"]})", "{}"}) {
    EXPECT_EQ(server.call(Verb::post, seen, body).status, 400u) << body;
  }
  // http_request is used directly so the request can carry a non-JSON content type, which gets 415
  // rather than 400.
  EXPECT_EQ(http_request(server.port(), Verb::post, seen, R"({"sessionIds":[]})",
                         {{"Content-Type", "text/plain"}})
                .status,
            415u);
  EXPECT_EQ(events.until(server.mark()), std::vector<Event>{});
}

// PUT adds a hook entry naming /api/hook to the settings file, and DELETE removes it again.
TEST_F(UserRoutes, HooksSwitchWritesClaudeCodeSettings) {
  const auto settings = server.folders().claude_config() / "settings.json";
  EXPECT_EQ(server.call(Verb::put, "/api/claude-code-hooks").status, 204u);
  EXPECT_NE(read_file(settings).find("/api/hook"), std::string::npos);
  EXPECT_EQ(server.call(Verb::delete_, "/api/claude-code-hooks").status, 204u);
  EXPECT_EQ(read_file(settings).find("/api/hook"), std::string::npos);

  // When `hooks` is an array, installing fails with 500 and a message naming the fault, and the
  // file is left byte for byte as it was.
  std::filesystem::remove(settings);
  {
    std::ofstream out(settings);
    out << R"({"hooks":[]})";
  }
  const auto refused = server.call(Verb::put, "/api/claude-code-hooks");
  EXPECT_EQ(refused.status, 500u);
  EXPECT_NE(refused.body.find("`hooks` is not an object"), std::string::npos) << refused.body;
  EXPECT_EQ(read_file(settings), R"({"hooks":[]})");
}

// Installing the hooks clears the copies of the settings that a killed
// install left, but only those it can tell are its own: Claude Code's
// settings folder and the folder a linked settings file points into (a
// dotfiles repository) hold other programs' files, named as common
// temporary-file libraries name theirs. The data folder is this system's
// alone, so there the earlier versions' temporaries go too.
TEST(TemporaryCleanUp, InstallingTheHooksRemovesOnlyTemporariesOfOurOwn) {
  // Each row puts one file into one of three folders, with an age and a lock state, and says
  // whether installing the hooks must leave it in place.
  enum class In { data_folder, settings_folder, link_target_folder };
  struct Row {
    In in;
    const char* name;
    bool recent;  // changed just now (by a writer of this process, maybe)
    bool locked;  // held by a live writer
    bool kept;
  };
  const Row rows[] = {
      {In::data_folder, ".tmp-quillow-Ab12Cd", false, false, false},
      {In::data_folder, ".tmpAbC123", false, false, false},  // an earlier version's
      {In::data_folder, ".tmp-quillow-Yo9ng1", true, false, true},
      {In::data_folder, ".tmpLock3d", false, true, true},
      {In::settings_folder, ".tmp-quillow-Ab12Cd", false, false, false},
      {In::settings_folder, ".tmpAbC123", false, false, true},  // the user's
      {In::settings_folder, ".tmp-quillow-Yo9ng1", true, false, true},
      {In::settings_folder, ".tmp-quillow-Lock3d", false, true, true},
      {In::link_target_folder, ".tmp-quillow-Ab12Cd", false, false, false},
      {In::link_target_folder, ".tmpXyZ789", false, false, true},  // the user's
      {In::link_target_folder, ".tmpAbC123", false, false, true},  // the user's
      {In::link_target_folder, ".tmp-quillow-Yo9ng1", true, false, true},
      {In::link_target_folder, ".tmp-quillow-Lock3d", false, true, true},
  };
  // The link target folder is "dotfiles" under the fixture root, the folder the settings symlink
  // points into.
  const auto folder_of = [](const ServerFolders& folders, In in) {
    switch (in) {
      case In::data_folder:
        return folders.data();
      case In::settings_folder:
        return folders.claude_config();
      case In::link_target_folder:
        break;
    }
    return folders.root().path() / "dotfiles";
  };
  std::vector<quillow_server::fs::Fd> writers;
  // Everything is made before the server starts. settings.json becomes a relative symlink into
  // dotfiles, so the install must write through the link and also clean the folder of its target.
  RouteServer server([&](const ServerFolders& folders) {
    write_file(folder_of(folders, In::link_target_folder) / "claude-settings.json", "{}");
    std::filesystem::create_symlink("../dotfiles/claude-settings.json",
                                    folders.claude_config() / "settings.json");
    for (const Row& row : rows) {
      const auto path = folder_of(folders, row.in) / row.name;
      write_file(path, "a temporary's content");
      // Backdating both times by an hour makes a file old. Rows left recent must survive whatever
      // their name.
      if (!row.recent) {
        struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0) << path;
      }
      // The descriptor kept in `writers` holds an exclusive, nonblocking flock until the test
      // ends, so the file is still locked while the server cleans up.
      if (row.locked) {
        auto& writer = writers.emplace_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(writer) << path;
        ASSERT_EQ(::flock(writer.get(), LOCK_EX | LOCK_NB), 0) << path;
      }
    }
  });

  ASSERT_EQ(server.call(Verb::put, "/api/claude-code-hooks").status, 204u);
  const auto target = folder_of(server.folders(), In::link_target_folder) / "claude-settings.json";
  EXPECT_NE(read_file(target).find("/api/hook"), std::string::npos);
  // Writing must keep the link: the hook lands in the target file, and settings.json is still a
  // symlink.
  EXPECT_TRUE(std::filesystem::is_symlink(server.folders().claude_config() / "settings.json"));
  for (const Row& row : rows) {
    const auto path = folder_of(server.folders(), row.in) / row.name;
    // symlink_status checks the entry itself without following links, so only a removed entry
    // counts as gone.
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(path)), row.kept) << path;
  }
}

// Any well-formed id redirects, known or not, to the deep link with an empty body. A short id, and
// an encoded "/.." appended to a valid id, both get 400.
TEST_F(UserRoutes, OpenRedirectsToTheDeepLinkOfAWellFormedId) {
  const std::string unknown = "local_99999999-9999-4999-8999-999999999999";
  const auto found = server.get("/open/" + unknown);
  EXPECT_EQ(found.status, 302u);
  EXPECT_EQ(found.headers["Location"], "claude://claude.ai/epitaxy/" + unknown);
  EXPECT_EQ(found.body, "");
  EXPECT_EQ(server.get("/open/local_ABC").status, 400u);
  EXPECT_EQ(server.get("/open/" + std::string(fixture::kParser) + "%2F..").status, 400u);
}

}  // namespace
