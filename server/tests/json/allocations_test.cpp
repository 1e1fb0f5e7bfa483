// What reading JSON costs in blocks of memory: a drawn board's scene is
// hundreds of thousands of small lists, and every block a reading takes is
// one more for the allocator to hand out and take back. Counted by this
// program's own operator new.

#include <gtest/gtest.h>

#include <string>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "testing/counting_new.hpp"

namespace quillow_server::json {
namespace {

// A freehand stroke: `n` points of two coordinates.
std::string stroke(int n) {
  std::string text = "[";
  for (int i = 0; i < n; ++i) {
    if (i > 0) text += ',';
    text += "[" + std::to_string(i) + ".25,-" + std::to_string(i) + ".5]";
  }
  return text + "]";
}

// A list is built in one block of its exact size: a point costs one block,
// not one per doubling of its list.
TEST(Allocations, AListIsOneBlock) {
  const std::string text = stroke(1000);
  Reader reader(text);
  const std::size_t before = quillow_testing::blocks_taken.load();
  auto value = reader.read_value();
  const std::size_t blocks = quillow_testing::blocks_taken.load() - before;
  ASSERT_TRUE(value.has_value());
  ASSERT_EQ(value->as_array().size(), 1000u);
  // 1,000 points and the stroke's own list, with a few blocks of the
  // reader's to spare.
  EXPECT_LE(blocks, 1000u + 1 + 16) << blocks;
}

// The compact text of a value is read without building it: the blocks are
// those of the text and the reader's own, however many values it holds.
TEST(Allocations, CompactTextIsReadWithoutBuildingTheValue) {
  const std::string text = R"({"points":)" + stroke(1000) + R"(,"pressures":[],"closed":false})";
  Reader reader(text);
  std::string out;
  out.reserve(text.size());
  const std::size_t before = quillow_testing::blocks_taken.load();
  auto read = reader.read_compact(out);
  const std::size_t blocks = quillow_testing::blocks_taken.load() - before;
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(*read);
  EXPECT_EQ(out, to_compact(*parse(text)));
  EXPECT_LE(blocks, 16u) << blocks;
}

}  // namespace
}  // namespace quillow_server::json
