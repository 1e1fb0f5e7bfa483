// What a drawn board's save and read cost the server in blocks of memory,
// counted by this program's own operator new over a whole server: a scene is
// kept and answered as text, so neither its points nor its elements' members
// become blocks of their own (a tree of them took some ten times the body's
// size in small blocks, which the allocator's per-thread arenas then kept).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "routes/route_testing.hpp"
#include "testing/counting_new.hpp"

namespace {

using namespace quillow_testing;
using namespace quillow_testing::routes;

// A save body of `elements` freehand elements of `points` points each.
std::string drawn_scene_save(int elements, int points) {
  std::string body = R"({"clientId":"0c0c0c0c-0000-4000-8000-00000000000c","scene":{"elements":[)";
  for (int e = 0; e < elements; ++e) {
    if (e > 0) body += ',';
    body += R"({"id":"f)" + std::to_string(e) +
            R"(","type":"freedraw","x":10.5,"y":20.25,"strokeColor":"#1e1e1e","points":[)";
    for (int p = 0; p < points; ++p) {
      if (p > 0) body += ',';
      body += "[" + std::to_string(p) + ".5," + std::to_string(e) + ".25]";
    }
    body += R"(],"pressures":[],"simulatePressure":true})";
  }
  return body + R"(],"appState":{"viewBackgroundColor":"#ffffff"},"files":{}}})";
}

TEST(BoardSceneMemory, ASaveAndAReadTakeFewerBlocksThanTheSceneHasPoints) {
  RouteServer server;
  auto created = server.call(Verb::post, "/api/boards" + scope1_query(), R"({"name":"Drawn"})");
  ASSERT_EQ(created.status, 201u) << created.body;
  const std::string scene = "/api/boards/" + member(created.body, "id") + "/scene" + scope1_query();
  // 100 elements of 100 points: 10,000 points.
  const std::string body = drawn_scene_save(100, 100);

  std::size_t before = quillow_testing::blocks_taken.load();
  const auto saved = server.call(Verb::put, scene, body);
  const std::size_t save_blocks = quillow_testing::blocks_taken.load() - before;
  ASSERT_EQ(saved.status, 200u) << saved.body;

  before = quillow_testing::blocks_taken.load();
  const auto read = server.get(scene);
  const std::size_t read_blocks = quillow_testing::blocks_taken.load() - before;
  ASSERT_EQ(read.status, 200u);
  EXPECT_NE(read.body.find(R"("points":[[0.5,99.25],[1.5,99.25])"), std::string::npos);

  // The client's and the server's blocks alike: some per element and per
  // request, none per point.
  EXPECT_LT(save_blocks, 2000u) << save_blocks;
  EXPECT_LT(read_blocks, 500u) << read_blocks;
}

// A save body whose one element holds in "p" `copies` lists, each nested
// `levels` deep: inside the depth and size limits of a save, and a pretty
// form over a hundred times its size.
std::string deep_scene_save(std::size_t copies, std::size_t levels) {
  std::string body =
      R"({"clientId":"0c0c0c0c-0000-4000-8000-00000000000c","scene":{"appState":{},"elements":[)"
      R"({"id":"e","type":"freedraw","p":[)";
  const std::string one = std::string(levels, '[') + std::string(levels, ']');
  body.reserve(copies * (one.size() + 1) + 64);
  for (std::size_t i = 0; i < copies; ++i) {
    if (i > 0) body += ',';
    body += one;
  }
  return body + "]}]}}";
}

// A save whose stored form would be refused is refused at about the cost of
// its body: the file's size is counted, not built (the 4 MiB body of 17,000
// lists nested 122 deep made half a gigabyte of text first, under the scene
// file's lock), and the server goes on serving.
TEST(BoardSceneMemory, ASaveRefusedForItsStoredSizeCostsAboutItsBody) {
  RouteServer server;
  auto created = server.call(Verb::post, "/api/boards" + scope1_query(), R"({"name":"Deep"})");
  ASSERT_EQ(created.status, 201u) << created.body;
  const std::string scene = "/api/boards/" + member(created.body, "id") + "/scene" + scope1_query();
  const std::string body = deep_scene_save(17'000, 122);
  ASSERT_LE(body.size(), 4u << 20);

  const std::size_t before = quillow_testing::reset_peak_bytes();
  const auto refused = server.call(Verb::put, scene, body);
  const std::size_t peak = quillow_testing::peak_bytes.load() - before;
  EXPECT_EQ(refused.status, 400u);
  EXPECT_TRUE(refused.body.starts_with(R"({"error":"too large to store: the file would be )"))
      << refused.body;
  // The request's copy of the body, the scene's text read from it and the
  // file's compact form: a few times the body, where the pretty text alone
  // was a hundred times it.
  EXPECT_LT(peak, 8 * body.size()) << peak;

  EXPECT_EQ(
      server.get(scene).body,
      R"({"savedBy":null,"scene":{"appState":{},"elements":[]},"updatedAt":null,"version":0})");
  const auto saved = server.call(Verb::put, scene, drawn_scene_save(10, 10));
  EXPECT_EQ(saved.status, 200u) << saved.body;
  EXPECT_EQ(saved.body, R"({"version":1})");
}

// A new board of scope 1 with `body` saved as its first version.
struct SavedBoard {
  std::string scene;  // the scene's route
  std::filesystem::path file;
  std::uintmax_t stored;  // the file's size
};
SavedBoard save_drawn_board(RouteServer& server, const std::string& body) {
  auto created = server.call(Verb::post, "/api/boards" + scope1_query(), R"({"name":"Drawn"})");
  EXPECT_EQ(created.status, 201u) << created.body;
  const std::string id = member(created.body, "id");
  SavedBoard board{.scene = "/api/boards/" + id + "/scene" + scope1_query(),
                   .file = server.folders().data() / fixture::kAccount1 / fixture::kOrg1 /
                           "boards" / id / "scene.json",
                   .stored = 0};
  EXPECT_EQ(server.call(Verb::put, board.scene, body).body, R"({"version":1})");
  board.stored = std::filesystem::file_size(board.file);
  return board;
}

// An allocation failure inside a save (here the file's text, refused by this
// program's operator new as a full memory would) fails that save alone, with
// the system's text, and the scene file's lock serves the next save. It
// poisoned the lock, and the next save of the board ended the process.
TEST(BoardSceneMemory, AnAllocationFailureFailsOneSaveAndTheNextIsServed) {
  RouteServer server;
  const std::string body = drawn_scene_save(100, 400);
  const auto [scene, file, stored] = save_drawn_board(server, body);
  // The file is over four times the body; no other block of the request
  // comes near it (the body, its scene's text and the file's compact form
  // are each about the body's size).
  ASSERT_GT(stored, 4 * body.size());

  quillow_testing::refuse_blocks_from.store(stored - body.size());
  const auto failed = server.call(Verb::put, scene, body);
  quillow_testing::refuse_blocks_from.store(static_cast<std::size_t>(-1));
  EXPECT_EQ(failed.status, 500u);
  EXPECT_EQ(failed.body, R"({"error":"Cannot allocate memory (os error 12) at path \")" +
                             file.string() + R"(\""})");
  EXPECT_EQ(std::filesystem::file_size(file), stored);

  EXPECT_EQ(server.call(Verb::put, scene, body).body, R"({"version":2})");
  EXPECT_EQ(server.get(scene).status, 200u);
}

// A stored scene too large for the memory left fails its first read after a
// restart alone (here the file's text is refused by this program's operator
// new), and the next read opens it: the scenes' lock was poisoned by the
// failure, and the next call of the scope ended the process.
TEST(BoardSceneMemory, AnAllocationFailureOpeningAStoredSceneFailsThatReadAlone) {
  RouteServer server;
  const std::string body = drawn_scene_save(100, 400);
  const auto [scene, file, stored] = save_drawn_board(server, body);
  server.restart();

  quillow_testing::refuse_blocks_from.store(stored);
  const auto failed = server.get(scene);
  quillow_testing::refuse_blocks_from.store(static_cast<std::size_t>(-1));
  EXPECT_EQ(failed.status, 500u) << failed.body;
  EXPECT_NE(failed.body.find("Cannot allocate memory"), std::string::npos) << failed.body;

  const auto read = server.get(scene);
  EXPECT_EQ(read.status, 200u) << read.body;
  EXPECT_NE(read.body.find(R"("version":1)"), std::string::npos);
  EXPECT_EQ(server.call(Verb::put, scene, body).body, R"({"version":2})");
}

// A body in a form read as a tree of values (a member given twice, which the
// body reader merges) leaves the server holding the scene's text alone once
// saved: what it holds is counted in bytes not yet given back, so the figure
// does not depend on what the allocator keeps of freed memory (that figure,
// the process's resident memory, is bench/'s).
TEST(BoardSceneMemory, ASaveReadAsATreeKeepsOnlyTheScenesText) {
  RouteServer server;
  auto created = server.call(Verb::post, "/api/boards" + scope1_query(), R"({"name":"Drawn"})");
  ASSERT_EQ(created.status, 201u) << created.body;
  const std::string scene = "/api/boards/" + member(created.body, "id") + "/scene" + scope1_query();
  std::string body = drawn_scene_save(2000, 100);
  const std::string app_state = R"("appState":{)";
  body.insert(body.find(app_state) + app_state.size(), R"("zoom":1,"zoom":2,)");
  const std::ptrdiff_t before = quillow_testing::bytes_live.load();
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(server.call(Verb::put, scene, body).status, 200u);
  // The tree of 200,000 points is some 40 MB of small blocks each time; the
  // scene held afterwards is one text of about the body's size (its block
  // grown to twice that at most, and a copy while it is written).
  const std::ptrdiff_t held = quillow_testing::bytes_live.load() - before;
  EXPECT_LT(held, static_cast<std::ptrdiff_t>(4 * body.size())) << held;
  EXPECT_NE(server.get(scene).body.find(R"("appState":{"zoom":2,"viewBackgroundColor":"#ffffff"})"),
            std::string::npos);
}

}  // namespace
