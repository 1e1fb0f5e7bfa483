// What a drawn board's save and read cost the server in blocks of memory,
// counted by this program's own operator new over a whole server: a scene is
// kept and answered as text, so neither its points nor its elements' members
// become blocks of their own (a tree of them took some ten times the body's
// size in small blocks, which the allocator's per-thread arenas then kept).

#include <gtest/gtest.h>

#include <cstddef>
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
