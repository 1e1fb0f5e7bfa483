/*
 * Tests the loading of two stored items, the unread marks and the per-session chapters, each read
 * from an optional JSON text. An absent item (nullopt) loads to the empty default. A text that is
 * present but empty, or that lacks the expected state fields, fails to load. Chapter loading drops
 * entries of the wrong type instead of failing. The equality checks show that sets and maps
 * compare regardless of order, while the user chapter list compares in order.
 */
#include "claude_desktop/unread_marks.hpp"

#include <gtest/gtest.h>

#include "claude_desktop/chapters.hpp"

namespace quillow_server::claude_desktop {
namespace {

TEST(UnreadMarksLoad, AbsentItemAndDefaults) {
  auto absent = unread_marks::UnreadMarks::load(std::nullopt);
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(*absent, unread_marks::UnreadMarks{});
  // The id "a" appears twice here, yet the set holds only two ids.
  auto marks = unread_marks::UnreadMarks::load(R"({"state":{"unreadIds":["a","b","a"]}})");
  ASSERT_TRUE(marks.has_value());
  EXPECT_EQ(marks->unread, (std::unordered_set<std::string>{"a", "b"}));
  EXPECT_TRUE(marks->explicit_unread.empty());
  // The state object without unreadIds is a failure, not an empty set. An empty string also fails,
  // unlike nullopt.
  EXPECT_FALSE(unread_marks::UnreadMarks::load(R"({"state":{}})").has_value());
  EXPECT_FALSE(unread_marks::UnreadMarks::load("").has_value());
}

TEST(ChaptersLoad, KeepsStringRenamesAndHiddenIdsOnly) {
  // c2's number rename is dropped, and so are the 4 and the null in hidden. c3 is renamed "Old"
  // and then null, and it ends with no rename at all. The "extra" member of u2 and the top-level
  // "v" are ignored.
  auto map = chapters::load(
      R"({"state":{"bySession":{"s":{"renames":{"c1":"New","c2":7,"c3":"Old","c3":null},)"
      R"("hidden":["c3",4,null],"userChapters":[{"id":"u1","afterId":"m1","title":"A"},)"
      R"({"id":"u2","afterId":"m1","title":"B","extra":1}]},"t":{}}},"v":1})");
  ASSERT_TRUE(map.has_value()) << map.error().text();
  const auto& s = map->at("s");
  EXPECT_EQ(s.renames, (std::unordered_map<std::string, std::string>{{"c1", "New"}}));
  EXPECT_EQ(s.hidden, std::unordered_set<std::string>{"c3"});
  EXPECT_EQ(s.user_chapters,
            (std::vector<chapters::UserChapter>{{"u1", "m1", "A"}, {"u2", "m1", "B"}}));
  // A session given as an empty object loads to the default SessionChapters.
  EXPECT_EQ(map->at("t"), chapters::SessionChapters{});

  // Both nullopt and a state without bySession give an empty map, but a text with no state member
  // fails.
  EXPECT_TRUE(chapters::load(std::nullopt)->empty());
  EXPECT_TRUE(chapters::load(R"({"state":{}})")->empty());
  EXPECT_FALSE(chapters::load(R"({"bySession":{}})").has_value());
}

// a and b differ only in the order of sessions, hidden ids and renames, and they compare equal. c
// differs from b only by swapping the two user chapters, and it compares unequal.
TEST(ChaptersLoad, EqualityIgnoresOrderOfSetsAndMapsButNotOfUserChapters) {
  auto a = chapters::load(
      R"({"state":{"bySession":{"s":{"hidden":["x","y"],"renames":{"p":"P","q":"Q"}},)"
      R"("t":{"userChapters":[{"id":"1","afterId":"m","title":"a"},{"id":"2","afterId":"m","title":"b"}]}}}})");
  auto b = chapters::load(
      R"({"state":{"bySession":{"t":{"userChapters":[{"id":"1","afterId":"m","title":"a"},{"id":"2","afterId":"m","title":"b"}]},)"
      R"("s":{"renames":{"q":"Q","p":"P"},"hidden":["y","x"]}}}})");
  auto c = chapters::load(
      R"({"state":{"bySession":{"t":{"userChapters":[{"id":"2","afterId":"m","title":"b"},{"id":"1","afterId":"m","title":"a"}]},)"
      R"("s":{"renames":{"q":"Q","p":"P"},"hidden":["y","x"]}}}})");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *c);
}

}  // namespace
}  // namespace quillow_server::claude_desktop
