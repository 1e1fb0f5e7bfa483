/*
 * Tests chapters_of, which merges a session's agent marks with the user's chapter edits into one
 * list ordered by anchor time. Hidden ids and renames act only on agent marks. A user chapter gets
 * its anchor by looking up its message id in marks.anchors, and it is kept, placed last, when none
 * is found. texts flattens each result to one string, so a whole list can be compared in one
 * assertion.
 */
#include "chapters/chapters.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillow_server::chapters {
namespace {

using claude_desktop::chapters::SessionChapters;
using conversation::marks::AgentMark;
using conversation::marks::Anchor;
using conversation::marks::Marks;

// Dereferences the parse result without checking it, so the text must be a valid timestamp.
contract::Timestamp at(const char* text) {
  return *contract::Timestamp::try_from(text);
}

// "kind:id:title@at" per chapter, "-" for no anchor.
std::vector<std::string> texts(const std::vector<contract::Chapter>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) {
    // For example, agent chapter a1 titled First, anchored at message m1 at 00:00:01, becomes
    // "agent:a1:First@2025-01-01T00:00:01.000Z/m1".
    out.push_back(std::string(c.kind == contract::ChapterKind::agent ? "agent" : "user") + ":" +
                  c.id + ":" + c.title + "@" +
                  (c.anchor ? c.anchor->at.text() + "/" + c.anchor->message_id : "-"));
  }
  return out;
}

TEST(ChapterMerge, NothingGivesNothing) {
  EXPECT_TRUE(chapters_of({}, {}).empty());
}

// a2 is hidden and a1 is renamed. u1 appears in both hidden and renames, yet it still comes out as
// Mine, because those lists never touch user chapters.
TEST(ChapterMerge, HiddenAndRenamesApplyToAgentMarksOnly) {
  SessionChapters edits;
  edits.hidden = {"a2", "u1"};
  edits.renames = {{"a1", "Renamed"}, {"u1", "Nope"}};
  edits.user_chapters = {{"u1", "m9", "Mine"}};
  Marks marks;
  marks.agent = {{"a1", "First", {"m1", at("2025-01-01T00:00:01.000Z")}},
                 {"a2", "Second", {"m2", at("2025-01-01T00:00:02.000Z")}}};
  marks.anchors = {{"m9", Anchor{"m9", at("2025-01-01T00:00:03.000Z")}}};
  EXPECT_EQ(texts(chapters_of(edits, marks)),
            (std::vector<std::string>{"agent:a1:Renamed@2025-01-01T00:00:01.000Z/m1",
                                      "user:u1:Mine@2025-01-01T00:00:03.000Z/m9"}));
}

// lost1 and lost2 point at message "gone", which has no anchor, so both go last in their given
// order. The twins share m-twin and keep their order. At 00:00:05, agent a-same comes before user
// u-same.
TEST(ChapterMerge, OrderByAnchorTimeThenOriginalOrderUnanchoredLast) {
  SessionChapters edits;
  edits.user_chapters = {{"lost1", "gone", "L1"},         {"u-same", "m-same", "Same time"},
                         {"u-early", "m-early", "Early"}, {"lost2", "gone", "L2"},
                         {"u-twin1", "m-twin", "Twin 1"}, {"u-twin2", "m-twin", "Twin 2"}};
  Marks marks;
  marks.agent = {{"a-late", "Late", {"m-late", at("2025-01-01T00:00:09.000Z")}},
                 {"a-same", "Same", {"m-x", at("2025-01-01T00:00:05.000Z")}}};
  marks.anchors = {{"m-same", Anchor{"m-same", at("2025-01-01T00:00:05.000Z")}},
                   {"m-early", Anchor{"m-early", at("2025-01-01T00:00:01.000Z")}},
                   {"m-twin", Anchor{"m-twin", at("2025-01-01T00:00:07.000Z")}}};
  EXPECT_EQ(texts(chapters_of(edits, marks)),
            (std::vector<std::string>{
                "user:u-early:Early@2025-01-01T00:00:01.000Z/m-early",
                "agent:a-same:Same@2025-01-01T00:00:05.000Z/m-x",  // agent before user on a tie
                "user:u-same:Same time@2025-01-01T00:00:05.000Z/m-same",
                "user:u-twin1:Twin 1@2025-01-01T00:00:07.000Z/m-twin",
                "user:u-twin2:Twin 2@2025-01-01T00:00:07.000Z/m-twin",
                "agent:a-late:Late@2025-01-01T00:00:09.000Z/m-late",
                "user:lost1:L1@-",
                "user:lost2:L2@-",
            }));
}

}  // namespace
}  // namespace quillow_server::chapters
