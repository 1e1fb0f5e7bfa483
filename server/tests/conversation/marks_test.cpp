/*
 * Checks read_marks, which finds the mark_chapter tool calls in a transcript file and anchors each
 * one, and each id the caller asks for, to the last message of the turn that holds it. Lines are
 * built with the transcript builders, written to a temporary file and read back. marks_in flattens
 * the result into strings so it can be compared as text. anchor_by_own_walk derives one anchor by
 * its own Chain walk, so the shared walk of read_marks can be checked against it.
 */
#include "conversation/marks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "conversation/chain.hpp"
#include "conversation/messages.hpp"
#include "lines.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_server::conversation::marks {
namespace {

using namespace conversation_testing;

// Distinct times show which line a message's time came from: a merged message keeps the time of
// its first line.
constexpr std::string_view kT1 = "2026-01-01T10:00:01.000Z";
constexpr std::string_view kT2 = "2026-01-01T10:00:02.000Z";
constexpr std::string_view kT3 = "2026-01-01T10:00:03.000Z";

// call_id becomes the mark's id. input is spliced raw as JSON, so a title can be a number or can
// be left out.
std::string mark(std::string_view uuid, std::optional<std::string_view> parent,
                 std::string_view call_id, std::string_view input, std::string_view at) {
  return line(uuid, parent,
              R"("type":"assistant","timestamp":")" + std::string(at) +
                  R"(","message":{"content":[{"type":"tool_use","id":")" + std::string(call_id) +
                  R"(","name":"mcp__ccd_session__mark_chapter","input":)" + std::string(input) +
                  "}]}");
}

// "<id> \"<title>\" -> <message id> @ <at>" per mark, then "<after id> -> ..." per anchor.
std::vector<std::string> marks_in(const std::vector<std::string>& lines,
                                  const std::vector<std::string>& after_ids = {}) {
  quillow_testing::TempDir dir;
  auto read = read_marks(dir.write("t.jsonl", file(lines)), after_ids);
  EXPECT_TRUE(read.has_value());
  // Returning empty after the failed expectation makes the caller's comparison fail too, instead
  // of reading an empty result.
  if (!read) return {};
  std::vector<std::string> out;
  for (const auto& m : read->agent) {
    out.push_back(m.id + " \"" + m.title + "\" -> " + m.anchor.message_id + " @ " +
                  m.anchor.at.text());
  }
  for (const auto& [id, anchor] : read->anchors) {
    out.push_back(id + " -> " + anchor.message_id + " @ " + anchor.at.text());
  }
  return out;
}

using Out = std::vector<std::string>;

TEST(Marks, AnchorsEachMarkToTheMessageOfItsTurn) {
  const std::vector<std::string> lines = {
      prompt("u1", std::nullopt, "start", "p1", kT1),
      said("a1", "u1", "working", kT1),
      mark("m1", "a1", "call1", R"({"title":"Setup"})", kT2),
      result("r1", "m1", "p1", 10, kT2),
      prompt("u2", "r1", "next", "p2", kT3),
      mark("m2", "u2", "call2", R"({"title":5})", kT3),
      mark("m3", "m2", "call3", R"({})", kT3),
  };
  // call1's walk reads m1, a1 and u1. The messages are u1 and then a1 with m1's call merged into
  // it, so the anchor is a1 @ kT1 even though the mark line is at kT2. call2 has only u2 before
  // it, so its own line m2 is the last message, and call3 merges into m2. A title that is not a
  // string, or is missing, comes out empty.
  EXPECT_EQ(marks_in(lines), (Out{"call1 \"Setup\" -> a1 @ " + std::string(kT1),
                                  "call2 \"\" -> m2 @ " + std::string(kT3),
                                  "call3 \"\" -> m2 @ " + std::string(kT3)}));
}

TEST(Marks, ARepeatedCallCountsOnceAtItsLastPlace) {
  const std::string repeated = mark("m1", "u1", "call1", R"({"title":"A"})", kT1);
  // call2's parent m1 is the m1 line above it, so its turn reads m2, m1 and u1 and anchors at that
  // m1's kT1. call1 counts only at its second line, under u2, after call2.
  const std::vector<std::string> lines = {
      prompt("u1", std::nullopt, "start", "p1", kT1),     repeated,
      mark("m2", "m1", "call2", R"({"title":"B"})", kT2), prompt("u2", "m2", "again", "p2", kT3),
      mark("m1", "u2", "call1", R"({"title":"A"})", kT3),
  };
  // Both lines share the uuid m1; the walk from the end finds the later one.
  EXPECT_EQ(marks_in(lines), (Out{"call2 \"B\" -> m1 @ " + std::string(kT1),
                                  "call1 \"A\" -> m1 @ " + std::string(kT3)}));
}

// The line has no parent and an offset timestamp, which messages_of drops. The turn yields no
// message, so the mark gets no anchor.
TEST(Marks, AMarkWhoseTurnShowsNothingIsDropped) {
  const std::vector<std::string> lines = {
      mark("m1", std::nullopt, "call1", R"({"title":"T"})", "2026-01-01T10:00:00+00:00"),
  };
  EXPECT_EQ(marks_in(lines), Out{});
}

TEST(Marks, AnchorsTheUsersChaptersByEntryOrToolCall) {
  const std::vector<std::string> lines = {
      prompt("u1", std::nullopt, "start", "p1", kT1),
      said("a1", "u1", "the tool name \\\"mcp__ccd_session__mark_chapter\\\" in text", kT1),
      tool("t1", "a1", "Bash", "list", "toolu_9", kT2),
      line(
          "side", "t1",
          R"("type":"assistant","isSidechain":true,"timestamp":"2026-01-01T10:00:02.000Z","message":{"content":"only-side"})"),
      prompt("u2", "t1", "next", "p2", kT3),
  };
  // Anchors can be asked for by entry uuid (u2) or by tool call id (toolu_9 in t1, whose turn
  // anchors at a1). The side-chain line gets none, and so do an id that appears only as message
  // text and an id on no line. Assistant text that names the mark tool yields no mark.
  EXPECT_EQ(marks_in(lines, {"u2", "toolu_9", "only-side", "side", "nowhere"}),
            (Out{"toolu_9 -> a1 @ " + std::string(kT1), "u2 -> u2 @ " + std::string(kT3)}));
}

// One backwards walk of its own from the end of the file to the marked
// entry's turn, as a reference for the shared walk of read_marks.
std::string anchor_by_own_walk(const std::filesystem::path& path, const std::string& uuid) {
  auto file = TranscriptFile::open(path);
  Chain chain(std::move(*file), uuid);
  std::vector<schema::Entry> turn;
  // Entries come newest first. The human prompt is kept and ends the walk, so the turn runs from
  // the prompt to the given entry.
  while (auto entry = chain.previous_entry()) {
    const bool prompt = is_human_prompt(*entry);
    turn.push_back(std::move(*entry));
    if (prompt) break;
  }
  std::reverse(turn.begin(), turn.end());
  auto messages = messages_of(std::move(turn));
  // A turn in which nothing shows gives "none" instead of an anchor.
  if (messages.empty()) return "none";
  return messages.back().id + " @ " + messages.back().at.text();
}

TEST(Marks, SharedWalkAnchorsLikeOneWalkPerEntry) {
  // A system line with no parent, naming a logical parent that no line has; m3 hangs below it.
  const std::string compact =
      R"("type":"system","logicalParentUuid":"x","timestamp":"2026-01-01T10:00:02.000Z")";
  // The lines hold a side-chain mark (c9), a prompt that shows nothing, a mark with an offset
  // timestamp (m5), and m2 repeated as the last line.
  const std::vector<std::string> lines = {
      prompt("u1", std::nullopt, "one", "p1", kT1),
      mark("m1", "u1", "c1", R"({"title":"A"})", kT1),
      said("a1", "m1", "text", kT2),
      mark("m2", "a1", "c2", R"({"title":"B"})", kT2),
      line("k1", std::nullopt, compact),
      mark("m3", "k1", "c3", R"({"title":"C"})", kT2),
      line(
          "side", "m3",
          R"("type":"assistant","isSidechain":true,"timestamp":"2026-01-01T10:00:02.000Z","message":{"content":[{"type":"tool_use","id":"c9","name":"mcp__ccd_session__mark_chapter","input":{}}]})"),
      prompt("u2", "m3", "<command-name>x</command-name>", "p2", kT3),
      mark("m4", "u2", "c4", R"({"title":"D"})", kT3),
      mark("m5", "m4", "c5", R"({"title":"E"})", "2026-01-01T10:00:03+00:00"),
      prompt("u3", "m5", "three", "p3", kT3),
      mark("m6", "u3", "c6", R"({"title":"F"})", kT3),
      mark("m2", "a1", "c2", R"({"title":"B"})", kT2),
  };
  quillow_testing::TempDir dir;
  // Written with \r\n endings, so both reads must take these as line ends for their uuids to
  // match.
  std::string crlf;
  for (const auto& l : lines)
    crlf += l + "\r\n";
  const auto path = dir.write("t.jsonl", crlf);
  auto read = read_marks(path, std::vector<std::string>{"u2", "c5", "k1"});
  ASSERT_TRUE(read.has_value());
  // .at throws on any call id not listed, so a side-chain mark such as c9 turning up would fail
  // the test.
  const std::map<std::string, std::string> entry_of_call = {
      {"c1", "m1"}, {"c2", "m2"}, {"c3", "m3"}, {"c4", "m4"}, {"c5", "m5"}, {"c6", "m6"}};
  Out got, expected;
  for (const auto& m : read->agent) {
    got.push_back(m.id + " -> " + m.anchor.message_id + " @ " + m.anchor.at.text());
    expected.push_back(m.id + " -> " + anchor_by_own_walk(path, entry_of_call.at(m.id)));
  }
  for (const auto& [id, anchor] : read->anchors) {
    got.push_back(id + " -> " + anchor.message_id + " @ " + anchor.at.text());
    // c5 is a tool call id, so the reference walk starts at its line m5; the other ids are uuids.
    expected.push_back(id + " -> " + anchor_by_own_walk(path, id == "c5" ? "m5" : id));
  }
  EXPECT_EQ(got, expected);
  // Six marks; "u2" is a prompt that shows nothing, so only two anchors.
  EXPECT_EQ(got.size(), 8u);
}

// Claude Code writes hook progress lines whose parent is on no line; a turn
// read back across such a break goes on before the entry that named the
// missing parent, as the conversation pages show it. Walks crossing one and
// two breaks, and one whose break is the first line, share the reads.
TEST(Marks, AnchorsAcrossParentsOnNoLine) {
  const std::string stop_hook =
      R"("type":"progress","data":{"type":"hook_progress","hookEvent":"Stop"},"timestamp":"2026-01-01T10:00:01.000Z")";
  const std::vector<std::string> lines = {
      mark("m0", "gone-0", "c0", R"({"title":"Z"})", kT1),
      prompt("u1", "m0", "one", "p1", kT1),
      said("a1", "u1", "working", kT1),
      mark("m1", "gone-1", "c1", R"({"title":"A"})", kT1),
      line("h1", "gone-2", stop_hook),
      prompt("u2", "gone-3", "two", "p2", kT2),
      mark("m2", "u2", "c2", R"({"title":"B"})", kT2),
      said("a3", "gone-4", "more", kT3),
      mark("m3", "gone-5", "c3", R"({"title":"C"})", kT3),
      line("h2", "gone-6", stop_hook),
  };
  const std::string t1(kT1), t2(kT2);
  // m0's parent is missing and it is the first line, so its turn is m0 alone. m1 goes on to a1 and
  // u1, which gives a1 @ t1. m3 crosses two breaks, to a3 and then to m2 and u2, which gives m2 @
  // t2, as does the anchor for a3. h1 goes on to m1 and then across m1's break to a1.
  EXPECT_EQ(marks_in(lines, {"a3", "h1"}),
            (Out{"c0 \"Z\" -> m0 @ " + t1, "c1 \"A\" -> a1 @ " + t1, "c2 \"B\" -> m2 @ " + t2,
                 "c3 \"C\" -> m2 @ " + t2, "a3 -> m2 @ " + t2, "h1 -> a1 @ " + t1}));

  // Each as its own walk from the end of the file would anchor it.
  quillow_testing::TempDir dir;
  const auto path = dir.write("t.jsonl", file(lines));
  auto read = read_marks(path, {});
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->agent.size(), 4u);
  for (const auto& m : read->agent) {
    // Mark ids are cN and their lines are mN, so changing the first letter gives the entry to walk
    // from.
    const std::string entry = "m" + m.id.substr(1);
    EXPECT_EQ(m.anchor.message_id + " @ " + m.anchor.at.text(), anchor_by_own_walk(path, entry));
  }
}

// A file that does not exist gives no value at all, not an empty set of marks.
TEST(Marks, AMissingTranscriptIsAnError) {
  quillow_testing::TempDir dir;
  EXPECT_FALSE(read_marks(dir.path() / "missing.jsonl", {}).has_value());
}

}  // namespace
}  // namespace quillow_server::conversation::marks
