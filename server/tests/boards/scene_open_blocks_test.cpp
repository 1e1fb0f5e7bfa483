// What opening a stored drawn scene costs in blocks of memory, counted by
// this program's own operator new: the scene file is read straight to the
// compact text the store holds, so neither its points nor its elements'
// members become blocks of their own (a tree of them took some thirty times
// the text in small blocks for a moment, and the allocator kept much of it).

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "boards/content.hpp"
#include "testing/counting_new.hpp"
#include "testing/temp_dir.hpp"
#include "testing/values.hpp"

namespace quillow_server::boards {
namespace {

using quillow_testing::at;
using quillow_testing::TempDir;
using quillow_testing::uuid;

const json::Uuid kBoard = uuid("aaaaaaaa-0000-4000-8000-000000000001");
const json::Uuid kClient = uuid("cccccccc-0000-4000-8000-000000000003");

// The compact text of a scene of `elements` freehand elements of `points`
// points each, ids and member names as long as a drawing tool's.
std::string drawn_scene(int elements, int points) {
  std::string scene = R"({"appState":{"viewBackgroundColor":"#ffffff"},"elements":[)";
  for (int e = 0; e < elements; ++e) {
    if (e > 0) scene += ',';
    scene += R"({"id":"freedraw-)" + std::to_string(100000 + e) +
             R"(-0a1b2c3d4e","type":"freedraw","x":10.5,"y":20.25,"strokeColor":"#1e1e1e",)"
             R"("simulatePressure":true,"points":[)";
    for (int p = 0; p < points; ++p) {
      if (p > 0) scene += ',';
      scene += "[" + std::to_string(p) + ".5," + std::to_string(e) + ".25]";
    }
    scene += R"(],"pressures":[]})";
  }
  return scene + R"(],"files":{}})";
}

TEST(StoredScene, OpeningItTakesFewerBlocksThanItHasElements) {
  TempDir dir;
  // 200 elements of 100 points: 20,000 points.
  const std::string scene = drawn_scene(200, 100);
  {
    Content saving(dir.path());
    ASSERT_EQ(saving.save_scene(kBoard, SceneSaveText{kClient, scene}, at("2024-05-01T10:00:00Z")),
              1);
  }
  // A restart: the scene file is read again by the first read of the board.
  Content content(dir.path());
  const std::size_t before = quillow_testing::blocks_taken.load();
  const auto text = content.scene_text(kBoard);
  const std::size_t blocks = quillow_testing::blocks_taken.load() - before;
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_NE(text->find(scene), std::string::npos);
  // Some per open and per element (a long id, a long member name), none per
  // point.
  EXPECT_LT(blocks, 600u) << blocks;
}

}  // namespace
}  // namespace quillow_server::boards
