// The board and layout routes over HTTP: answers, versions and what each
// announces.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "routes/route_testing.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quillow_testing;
using namespace quillow_testing::routes;

// A request the route refuses: the status and the whole answer.
struct Refusal {
  Verb verb;
  std::string target;
  std::string body;
  unsigned status;
  std::string answer;
};

void expect_refused(RouteServer& server, const Refusal& r) {
  const auto answer = server.call(r.verb, r.target, r.body);
  EXPECT_EQ(answer.status, r.status) << r.target;
  EXPECT_EQ(answer.body, r.answer) << r.target;
}

constexpr std::string_view kClient = "0c0c0c0c-0000-4000-8000-00000000000c";
constexpr std::string_view kUnknown = "0d0d0d0d-0000-4000-8000-00000000000d";

class BoardRoutes : public testing::Test {
 protected:
  RouteServer server;
  EventStream events{server.port()};

  std::string create(std::string_view name) {
    auto answer = server.call(Verb::post, "/api/boards" + scope1_query(),
                              R"({"name":")" + std::string(name) + R"("})");
    EXPECT_EQ(answer.status, 201u) << answer.body;
    return member(answer.body, "id");
  }
  std::string scene_save(std::string_view client) {
    return R"({"clientId":")" + std::string(client) +
           R"(","scene":{"appState":{"zoom":1},"elements":[{"id":"e1","type":"rect","x":3}],"files":{}}})";
  }
};

TEST_F(BoardRoutes, CreateRenameDeleteAnnounceChanged) {
  const std::string id = create("  Plan  ");
  const std::string board = "/api/boards/" + id + scope1_query();
  auto renamed = server.call(Verb::patch, board, R"({"name":" Better "})");
  EXPECT_EQ(renamed.status, 200u);
  EXPECT_EQ(member(renamed.body, "name"), "Better");
  EXPECT_EQ(server.call(Verb::delete_, board).status, 204u);
  EXPECT_EQ(events.until(server.mark()),
            (std::vector<Event>{{"changed", "{}"}, {"changed", "{}"}, {"changed", "{}"}}));

  const std::string gone = "/api/boards/" + id;
  for (const auto& r : std::vector<Refusal>{
           {Verb::post, "/api/boards", R"({"name":"   "})", 400,
            R"({"error":"shorter than 1 characters"})"},
           {Verb::patch, "/api/boards/" + std::string(kUnknown), R"({"name":" "})", 400,
            R"({"error":"shorter than 1 characters"})"},
           {Verb::patch, gone, R"({"name":"x"})", 404, R"({"error":"Not Found"})"},
           {Verb::delete_, gone, "", 404, R"({"error":"Not Found"})"},
           {Verb::get, gone + "/scene", "", 404, R"({"error":"Not Found"})"},
           {Verb::get, gone + "/files", "", 404, R"({"error":"Not Found"})"},
           {Verb::put, gone + "/scene", scene_save(kClient), 404, R"({"error":"Not Found"})"},
       })
    expect_refused(server, r);
  EXPECT_EQ(events.until(server.mark()), std::vector<Event>{});
}

TEST_F(BoardRoutes, SceneVersionsCountSavesAndAnnounceBoardScene) {
  const std::string id = create("Scene");
  (void)events.until(server.mark());
  const std::string scene = "/api/boards/" + id + "/scene" + scope1_query();
  EXPECT_EQ(
      server.get(scene).body,
      R"({"savedBy":null,"scene":{"appState":{},"elements":[]},"updatedAt":null,"version":0})");
  EXPECT_EQ(server.call(Verb::put, scene, scene_save(kClient)).body, R"({"version":1})");
  EXPECT_EQ(server.call(Verb::put, scene, scene_save(kClient)).body, R"({"version":2})");
  const auto read = server.get(scene);
  EXPECT_NE(read.body.find(R"("elements":[{"id":"e1","type":"rect","x":3}],"files":{}})"),
            std::string::npos)
      << read.body;
  EXPECT_EQ(member(read.body, "savedBy"), kClient);
  const std::string event = R"({"boardId":")" + id + R"(","savedBy":")" + std::string(kClient);
  EXPECT_EQ(events.until(server.mark()),
            (std::vector<Event>{{"board-scene", event + R"(","version":1})"},
                                {"board-scene", event + R"(","version":2})"}}));
}

TEST_F(BoardRoutes, FilesAreKeptAsFirstStored) {
  const std::string id = create("Files");
  (void)events.until(server.mark());
  const std::string files = "/api/boards/" + id + "/files";
  EXPECT_EQ(server.get(files + scope1_query()).body, "[]");
  const auto file = [](std::string_view id_text, std::string_view url) {
    return R"({"created":1.5,"dataURL":")" + std::string(url) + R"(","id":")" +
           std::string(id_text) + R"(","mimeType":"image/png","extra":true})";
  };
  EXPECT_EQ(server.call(Verb::put, files + "/f1" + scope1_query(), file("f1", "data:a")).status,
            204u);
  EXPECT_EQ(server.call(Verb::put, files + "/f1" + scope1_query(), file("f1", "data:b")).status,
            204u);
  EXPECT_EQ(server.get(files + scope1_query()).body, "[" + file("f1", "data:a") + "]");
  const auto mismatch = server.call(Verb::put, "/api/boards/" + std::string(kUnknown) + "/files/f2",
                                    file("f1", "data:c"));
  EXPECT_EQ(mismatch.status, 400u);
  EXPECT_EQ(mismatch.body, R"({"error":"The file id does not match the path"})");
  EXPECT_EQ(server.call(Verb::put, files + "/bad%00id", file("bad", "data:c")).status, 400u);
  EXPECT_EQ(events.until(server.mark()), std::vector<Event>{});

  EXPECT_EQ(server.call(Verb::delete_, "/api/boards/" + id + scope1_query()).status, 204u);
  EXPECT_FALSE(std::filesystem::exists(server.folders().data() / fixture::kAccount1 /
                                       fixture::kOrg1 / "boards" / id));
}

// Deleting boards while their scenes are being saved: every save either ends
// before the delete (200) or finds the board gone (404), and no folder of a
// deleted board is left on disk.
TEST(BoardDeletes, DuringSavesLeaveNothingBehindAndAnswerNotFound) {
  RouteServer server;
  constexpr int kBoards = 12;
  constexpr int kSavesPerBoard = 3;
  const std::string save =
      R"({"clientId":")" + std::string(kClient) + R"(","scene":{"appState":{},"elements":[]}})";
  std::vector<std::string> ids;
  for (int i = 0; i < kBoards; ++i) {
    const auto created = server.call(Verb::post, "/api/boards" + scope1_query(), R"({"name":"b"})");
    ASSERT_EQ(created.status, 201u) << created.body;
    ids.push_back(member(created.body, "id"));
  }
  std::vector<unsigned> save_statuses(kBoards * kSavesPerBoard);
  std::vector<unsigned> delete_statuses(kBoards);
  {
    std::vector<std::jthread> clients;
    for (int b = 0; b < kBoards; ++b) {
      const std::string board = "/api/boards/" + ids[b];
      for (int s = 0; s < kSavesPerBoard; ++s) {
        clients.emplace_back([&, board, slot = b * kSavesPerBoard + s] {
          save_statuses[slot] =
              server.call(Verb::put, board + "/scene" + scope1_query(), save).status;
        });
      }
      clients.emplace_back([&, board, b] {
        delete_statuses[b] = server.call(Verb::delete_, board + scope1_query()).status;
      });
    }
  }
  for (const unsigned status : delete_statuses)
    EXPECT_EQ(status, 204u);
  for (const unsigned status : save_statuses) {
    EXPECT_TRUE(status == 200u || status == 404u) << status;
  }
  const auto boards = server.folders().data() / fixture::kAccount1 / fixture::kOrg1 / "boards";
  for (const auto& id : ids)
    EXPECT_FALSE(std::filesystem::exists(boards / id)) << id;
}

// A link planted where a board file would be stored is not taken for the
// stored file: the file is written in its place and the list reads it.
TEST(BoardFiles, ALinkAtTheFilesPlaceIsReplacedByTheStoredFile) {
  RouteServer server;
  TempDir outside;
  outside.write("elsewhere.json",
                R"({"created":1.5,"dataURL":"data:x","id":"f1","mimeType":"image/png"})");
  const auto created = server.call(Verb::post, "/api/boards" + scope1_query(), R"({"name":"b"})");
  ASSERT_EQ(created.status, 201u) << created.body;
  const std::string files = "/api/boards/" + member(created.body, "id") + "/files";
  const auto folder = server.folders().data() / fixture::kAccount1 / fixture::kOrg1 / "boards" /
                      member(created.body, "id") / "files";
  std::filesystem::create_directories(folder);
  std::filesystem::create_symlink(outside.path() / "elsewhere.json", folder / "f1.json");

  const std::string file = R"({"created":1.5,"dataURL":"data:a","id":"f1","mimeType":"image/png"})";
  EXPECT_EQ(server.call(Verb::put, files + "/f1" + scope1_query(), file).status, 204u);
  const auto listed = server.get(files + scope1_query());
  EXPECT_EQ(listed.status, 200u);
  EXPECT_EQ(listed.body, "[" + file + "]");
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "f1.json"));
}

class LayoutRoutes : public testing::Test {
 protected:
  RouteServer server;
  EventStream events{server.port()};
  const std::string layouts = "/api/layouts" + scope2_query();
};

TEST_F(LayoutRoutes, SeedCreateChangeAndDelete) {
  EXPECT_EQ(server.get(layouts).body, R"({"lastUsed":null,"layouts":[]})");
  const auto seeded = server.call(Verb::post, "/api/layouts/default" + scope2_query(), "{}");
  EXPECT_EQ(seeded.status, 200u);
  const std::string first = member(seeded.body, "lastUsed");
  EXPECT_EQ(member(seeded.body, "name"), "Default");
  EXPECT_EQ(server.call(Verb::post, "/api/layouts/default" + scope2_query(), "{}").body,
            seeded.body);
  EXPECT_EQ(events.until(server.mark()), (std::vector<Event>{{"changed", "{}"}}));

  const auto created = server.call(Verb::post, layouts, R"({"name":"  Wide  "})");
  EXPECT_EQ(created.status, 201u);
  EXPECT_NE(created.body.find(R"("keepOutOfShelf":false,)"), std::string::npos);
  EXPECT_NE(created.body.find(R"("name":"Wide","savedBy":null,"shown":null,"version":0})"),
            std::string::npos)
      << created.body;
  const std::string second = member(created.body, "id");
  EXPECT_EQ(member(server.get(layouts).body, "lastUsed"), first);

  const std::string one = "/api/layouts/" + second + scope2_query();
  EXPECT_EQ(server.call(Verb::patch, one, "{}").body, created.body);
  EXPECT_EQ(server.call(Verb::post, "/api/layouts/" + second + "/use" + scope2_query()).status,
            204u);
  EXPECT_EQ(server.call(Verb::delete_, one).status, 204u);
  EXPECT_EQ(member(server.get(layouts).body, "lastUsed"), first);
  EXPECT_EQ(events.until(server.mark()),
            (std::vector<Event>{{"changed", "{}"}, {"changed", "{}"}, {"changed", "{}"}}));

  const std::string only = "/api/layouts/" + first + scope2_query();
  const std::string unknown = "/api/layouts/" + std::string(kUnknown) + scope2_query();
  for (const auto& r : std::vector<Refusal>{
           {Verb::delete_, only, "", 409, R"({"error":"the last layout cannot be deleted"})"},
           {Verb::delete_, unknown, "", 404, R"({"error":"Not Found"})"},
           {Verb::patch, unknown, R"({"name":"  "})", 400,
            R"({"error":"shorter than 1 characters"})"},
           {Verb::patch, unknown, R"({"name":"x"})", 404, R"({"error":"Not Found"})"},
           {Verb::post, "/api/layouts/" + std::string(kUnknown) + "/use" + scope2_query(), "", 404,
            R"({"error":"Not Found"})"},
           {Verb::post, layouts, R"({"name":" "})", 400,
            R"({"error":"shorter than 1 characters"})"},
           {Verb::delete_, "/api/layouts/default", "", 405, ""},
       })
    expect_refused(server, r);
  EXPECT_EQ(events.until(server.mark()), std::vector<Event>{});
}

TEST_F(LayoutRoutes, ModelSavesCountAndAnnounceLayoutSaved) {
  const std::string id = member(
      server.call(Verb::post, "/api/layouts/default" + scope2_query(), "{}").body, "lastUsed");
  (void)events.until(server.mark());
  const std::string model = "/api/layouts/" + id + "/model" + scope2_query();
  const std::string save =
      R"({"clientId":")" + std::string(kClient) +
      R"(","model":{"root":{"type":"split","kids":[]},"version":1},"shown":"/s"})";
  EXPECT_EQ(server.call(Verb::put, model, save).body, R"({"version":1})");
  EXPECT_EQ(server.call(Verb::put, model, save).body, R"({"version":2})");
  const std::string event = R"({"layoutId":")" + id + R"(","savedBy":")" + std::string(kClient);
  EXPECT_EQ(events.until(server.mark()),
            (std::vector<Event>{{"layout-saved", event + R"(","version":1})"},
                                {"layout-saved", event + R"(","version":2})"}}));
  const auto bad_version =
      server.call(Verb::put, model,
                  R"({"clientId":")" + std::string(kClient) +
                      R"(","model":{"root":{"type":"split"},"version":2},"shown":null})");
  EXPECT_EQ(bad_version.status, 400u);
  EXPECT_EQ(server
                .call(Verb::put,
                      "/api/layouts/" + std::string(kUnknown) + "/model" + scope2_query(), save)
                .status,
            404u);
  EXPECT_EQ(events.until(server.mark()), std::vector<Event>{});
}

}  // namespace

namespace {

// `levels` arrays, each inside the one before.
std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// A store file wraps what a body carried deeper than the body had it (a
// layout's model sits in the file's object, its list and the layout): the
// deepest body each route takes is still there after a restart, and with it
// every other record of its file.
TEST(StoresAfterARestart, HoldTheDeepestBodyEachRouteTook) {
  RouteServer server;
  const std::string layouts2 = "/api/layouts" + scope2_query();
  // The reader reads 127 levels: the body's object, "model" and "root" are three.
  const auto layout_create = [](std::size_t levels) {
    return R"({"name":"Deep","model":{"root":{"type":"tabset","x":)" + nested(levels) +
           R"(},"version":1}})";
  };
  EXPECT_EQ(server.call(Verb::post, layouts2, layout_create(125)).status, 400u);
  const auto created = server.call(Verb::post, layouts2, layout_create(124));
  ASSERT_EQ(created.status, 201u) << created.body;
  const std::string saved_id = member(created.body, "id");
  const auto other = server.call(Verb::post, layouts2, R"({"name":"Plain"})");
  ASSERT_EQ(other.status, 201u);
  const auto layout_save = [](std::size_t levels) {
    return R"({"clientId":")" + std::string(kClient) +
           R"(","model":{"root":{"type":"split","kids":)" + nested(levels) +
           R"(},"version":1},"shown":null})";
  };
  const auto saved = server.call(Verb::put, "/api/layouts/" + saved_id + "/model" + scope2_query(),
                                 layout_save(124));
  ASSERT_EQ(saved.status, 200u) << saved.body;
  const auto seeded =
      server.call(Verb::post, "/api/layouts/default" + scope1_query(),
                  R"({"model":{"root":{"type":"tabset","x":)" + nested(124) + R"(},"version":1}})");
  ASSERT_EQ(seeded.status, 200u) << seeded.body;

  const std::string board =
      "/api/boards/" +
      member(server.call(Verb::post, "/api/boards" + scope1_query(), R"({"name":"Deep"})").body,
             "id");
  const auto scene_save = [](std::size_t levels) {
    return R"({"clientId":")" + std::string(kClient) + R"(","scene":{"appState":{"x":)" +
           nested(levels) + R"(},"elements":[]}})";
  };
  EXPECT_EQ(server.call(Verb::put, board + "/scene" + scope1_query(), scene_save(125)).status,
            400u);
  ASSERT_EQ(server.call(Verb::put, board + "/scene" + scope1_query(), scene_save(124)).status,
            200u);
  const auto board_file = [](std::size_t levels) {
    return R"({"created":1.5,"dataURL":"data:a","id":"f1","mimeType":"image/png","x":)" +
           nested(levels) + "}";
  };
  EXPECT_EQ(server.call(Verb::put, board + "/files/f1" + scope1_query(), board_file(127)).status,
            400u);
  ASSERT_EQ(server.call(Verb::put, board + "/files/f1" + scope1_query(), board_file(126)).status,
            204u);

  server.restart();
  const auto layouts_after = server.get(layouts2);
  ASSERT_EQ(layouts_after.status, 200u) << layouts_after.body;
  EXPECT_NE(layouts_after.body.find(R"("kids":)" + nested(124)), std::string::npos);
  EXPECT_NE(layouts_after.body.find(member(other.body, "id")), std::string::npos);
  const auto seeded_after = server.get("/api/layouts" + scope1_query());
  ASSERT_EQ(seeded_after.status, 200u) << seeded_after.body;
  EXPECT_NE(seeded_after.body.find(R"("x":)" + nested(124)), std::string::npos);
  const auto scene_after = server.get(board + "/scene" + scope1_query());
  ASSERT_EQ(scene_after.status, 200u) << scene_after.body;
  EXPECT_NE(scene_after.body.find(R"("x":)" + nested(124)), std::string::npos);
  const auto files_after = server.get(board + "/files" + scope1_query());
  ASSERT_EQ(files_after.status, 200u) << files_after.body;
  EXPECT_EQ(files_after.body, "[" + board_file(126) + "]");
}

}  // namespace
