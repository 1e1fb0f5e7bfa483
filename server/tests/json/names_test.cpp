// The one rule for a member name given twice in an object, and the readers
// that hold to it at any member count.

#include "json/names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace quillow_server::json {
namespace {

// Names given one after the other to one object, and which of them are new.
TEST(MemberNames, ANameIsRepeatedWhenItEqualsOneBeforeItByteForByte) {
  const struct {
    const char* what;
    std::vector<std::string> names;
    std::vector<bool> fresh;
  } cases[] = {
      {"distinct", {"a", "b", "c"}, {true, true, true}},
      {"the first again", {"a", "b", "a"}, {true, true, false}},
      {"case and length count", {"id", "Id", "id ", "i", "id"}, {true, true, true, true, false}},
      {"the empty name", {"", "x", ""}, {true, true, false}},
      {"a name with a zero byte",
       {std::string("a\0b", 3), "a", std::string("a\0b", 3)},
       {true, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemberNames names;
    for (std::size_t i = 0; i < c.names.size(); ++i)
      EXPECT_EQ(names.add(c.names[i]), c.fresh[i]) << i;
  }
}

// Past the names held in place the set answers the same, for names given
// before and after it started, and a cleared set starts a new object.
TEST(MemberNames, TheSameRuleHoldsPastTheNamesHeldInPlace) {
  MemberNames names;
  const std::size_t count = 4 * MemberNames::kHashFrom;
  for (std::size_t i = 0; i < count; ++i)
    ASSERT_TRUE(names.add("k" + std::to_string(i))) << i;
  EXPECT_EQ(names.size(), count);
  for (const std::size_t i :
       {std::size_t{0}, MemberNames::kHashFrom - 1, MemberNames::kHashFrom, count - 1}) {
    EXPECT_FALSE(names.add("k" + std::to_string(i))) << i;
  }
  EXPECT_TRUE(names.add("k" + std::to_string(count)));
  names.clear();
  EXPECT_EQ(names.size(), 0u);
  EXPECT_TRUE(names.add("k0"));
}

// `count` members "k0": 0, "k1": 1, ... as compact text, then `tail`.
std::string many_members(std::size_t count, const std::string& tail = "") {
  std::string text = "{";
  for (std::size_t k = 0; k < count; ++k)
    text += (k ? ",\"k" : "\"k") + std::to_string(k) + "\":" + std::to_string(k);
  return text + tail + "}";
}

// The compact reading takes an object of any member count straight (it
// stopped at 256 members, and its caller then read the whole value again as
// a tree), and still tells a repeat, wherever the object stands. 128,000
// members read in linear time: the rows assert the result, the benchmark
// (bench/scene_bench.cpp) the time per member.
TEST(ReadCompact, TakesObjectsOfAnyMemberCountAndTellsARepeatInThem) {
  const std::string wide = many_members(1'000);
  const struct {
    const char* what;
    std::string text;
    bool straight;
  } cases[] = {
      {"128,000 members", many_members(128'000), true},
      {"the last name again after 128,000", many_members(128'000, R"(,"k127999":1)"), false},
      {"257 members", many_members(257), true},
      {"in a list, after a small object", R"([{"a":1},)" + wide + "]", true},
      {"two wide objects side by side", "[" + wide + "," + wide + "]", true},
      {"nested in a member", R"({"x":)" + wide + R"(,"y":{"k0":1}})", true},
      {"the first name again at the end", many_members(1'000, R"(,"k0":1)"), false},
      {"a repeat in a small object after it", "[" + wide + R"(,{"a":1,"a":2}])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reader reader(c.text);
    std::string out;
    const auto read = reader.read_compact(out);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(*read, c.straight);
    if (c.straight) {
      EXPECT_EQ(out, c.text);
      EXPECT_TRUE(reader.finish().has_value());
    }
  }
}

// A tree of values remembers which members were repeated, for a record read
// from it later: as many repeats as members, each told at the same cost.
TEST(ReadValue, RemembersEveryRepeatedMemberOfAWideObject) {
  constexpr std::size_t kCount = 20'000;
  std::string text = "{";
  for (std::size_t round = 0; round < 2; ++round) {
    for (std::size_t k = 0; k < kCount; ++k)
      text += (round + k ? ",\"k" : "\"k") + std::to_string(k) + "\":" + std::to_string(round);
  }
  text += R"(,"single":true})";
  const auto value = parse(text);
  ASSERT_TRUE(value.has_value()) << value.error().text();
  const Object& object = value->as_object();
  ASSERT_EQ(object.size(), kCount + 1);
  std::size_t repeated = 0;
  for (std::size_t i = 0; i < object.size(); ++i)
    repeated += object.was_repeated(i) ? 1 : 0;
  EXPECT_EQ(repeated, kCount);
  EXPECT_FALSE(object.was_repeated(kCount));
  EXPECT_EQ(object.find("k19999")->as_u64(), 1u);
}

}  // namespace
}  // namespace quillow_server::json
