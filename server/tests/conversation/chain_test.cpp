/*
 * Tests Chain, which walks a transcript file backwards, following each entry's parentUuid to older
 * entries. It starts at the newest usable entry or at an anchor uuid. Transcripts are built with
 * the line helpers and written to a temporary file, and walk collects the uuids that
 * previous_entry gives until it first gives nothing. The cases cover unreadable and side-chain
 * lines, compaction entries, parents written after their child, and entries with no parent, which
 * end the walk. When a parent is on no line, the walk goes on with the nearest readable entry
 * before the one that named it.
 */
#include "conversation/chain.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lines.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_server::conversation {
namespace {

using namespace conversation_testing;

// The uuids the chain returns until its first none.
std::vector<std::string> walk(const std::string& content,
                              std::optional<std::string> anchor = std::nullopt) {
  quillow_testing::TempDir dir;
  auto file = TranscriptFile::open(dir.write("t.jsonl", content));
  EXPECT_TRUE(file.has_value());
  // Without an anchor the walk starts at the newest line that parses with a uuid and is not a side
  // chain; with one it starts at the entry carrying that uuid.
  Chain chain(std::move(*file), std::move(anchor));
  std::vector<std::string> out;
  while (auto entry = chain.previous_entry())
    out.push_back(entry->uuid);
  return out;
}

using Uuids = std::vector<std::string>;

TEST(Chain, FollowsParentsFromTheNewestReadableEntry) {
  const std::string content = file({
      prompt("a", std::nullopt, "hi"),
      said("b", "a", "hello"),
      said("other", "zzz", "not on the chain"),
      said("c", "b", "more"),
      line("side", "c", R"("type":"assistant","isSidechain":true)"),
      R"({"type":"summary","summary":"no uuid"})",
      "not json",
      "",
  });
  // The trailing empty line, the unparsable line and the uuid-less summary are passed over, so c
  // is the starting point and other, whose parent is on no line, is never reached.
  EXPECT_EQ(walk(content), (Uuids{"c", "b", "a"}));
  EXPECT_EQ(walk(content, "b"), (Uuids{"b", "a"}));
  // A side-chain entry is returned when asked for by uuid.
  EXPECT_EQ(walk(content, "side"), (Uuids{"side", "c", "b", "a"}));
  // An anchor found on no line yields nothing, rather than falling back to the newest entry.
  EXPECT_EQ(walk(content, "missing"), Uuids{});
}

TEST(Chain, EndsAtTheStartOfTheFileWhenTheParentComesLater) {
  const std::string content = file({said("child", "parent", "x"), said("parent", "child", "y")});
  // child names parent, which only appears later in the file; reading backwards from child finds
  // no earlier line, so the walk ends after child.
  EXPECT_EQ(walk(content, "child"), (Uuids{"child"}));
  // Without an anchor parent is newest, and its parent child lies before it, so both are returned.
  EXPECT_EQ(walk(content), (Uuids{"parent", "child"}));
}

TEST(Chain, ContinuesAfterACompactionWithTheNearestEntry) {
  const std::string content = file({
      prompt("old", std::nullopt, "before"),
      line("side", "old", R"("type":"assistant","isSidechain":true)"),
      "broken",
      line("compact", std::nullopt, R"("type":"system","logicalParentUuid":"gone")"),
      said("after", "compact", "x"),
  });
  // The compaction entry has no parentUuid, yet the walk continues with the nearest readable entry
  // before it that is not a side chain, old, passing over side and the broken line.
  EXPECT_EQ(walk(content), (Uuids{"after", "compact", "old"}));
}

TEST(Chain, AnEntryWithoutParentsEndsTheChain) {
  const std::string content = file({said("first", std::nullopt, "x"),
                                    said("root", std::nullopt, "y"), said("leaf", "root", "z")});
  // root has a null parent, so the walk stops there even though first lies earlier in the file.
  EXPECT_EQ(walk(content), (Uuids{"leaf", "root"}));
}

TEST(Chain, LooksForTheUuidMemberExactlyAsClaudeCodeWritesIt) {
  const std::string content = file({
      R"({"uuid": "spaced","type":"user","parentUuid":null})",
      said("between", std::nullopt, "x"),
      R"({"type":"assistant","parentUuid":"spaced","uuid":"leaf"})",
  });
  // The parent is not found by its uuid: the chain goes on with the entry
  // right before the one that named it.
  EXPECT_EQ(walk(content), (Uuids{"leaf", "between"}));
  // Without an anchor the line reads normally.
  EXPECT_EQ(walk(file({R"({"uuid": "spaced","type":"user","parentUuid":null})"})),
            (Uuids{"spaced"}));
}

// A hook progress line as Claude Code writes it, its parent on no line.
std::string progress(std::string_view uuid, std::string_view parent) {
  return line(
      uuid, parent,
      R"("isSidechain":false,"type":"progress","data":{"type":"hook_progress","hookEvent":"Stop"},"timestamp":"2026-01-01T10:00:00.000Z")");
}

// One transcript given as its lines, an optional anchor uuid, and the uuids expected from the
// walk.
struct BreakCase {
  const char* name;
  std::vector<std::string> lines;
  std::optional<std::string> anchor;
  Uuids expected;
};

// A parent that no line carries does not end the chain: it goes on with the
// nearest readable entry before the one that named it, not on a side chain.
TEST(Chain, GoesOnBeforeAnEntryWhoseParentIsOnNoLine) {
  // A 70,000-byte tool result makes entries lie blocks apart for the backwards reader.
  const std::string big_a = result("big-a", "a", "p", 70'000);
  const std::vector<BreakCase> cases = {
      {"trailing progress lines",
       {prompt("a", std::nullopt, "hi"), said("b", "a", "x"), said("c", "b", "y"),
        progress("p1", "gone-1"), progress("p2", "gone-2")},
       std::nullopt,
       {"p2", "p1", "c", "b", "a"}},
      {"a progress line on a progress line",
       {prompt("a", std::nullopt, "hi"), said("b", "a", "x"), progress("p1", "gone"),
        progress("p2", "p1")},
       std::nullopt,
       {"p2", "p1", "b", "a"}},
      {"a missing parent in the middle",
       {prompt("a", std::nullopt, "hi"), said("b", "a", "x"), said("off", "b", "other branch"),
        said("c", "gone", "y"), said("d", "c", "z")},
       std::nullopt,
       {"d", "c", "off", "b", "a"}},
      {"several breaks",
       {prompt("a", std::nullopt, "hi"), said("b", "a", "x"), said("c", "gone-1", "y"),
        said("d", "c", "z"), said("e", "gone-2", "v"), progress("f", "gone-3")},
       std::nullopt,
       {"f", "e", "d", "c", "b", "a"}},
      {"a break right before a prompt",
       {prompt("a", std::nullopt, "hi"), said("b", "a", "x"), prompt("u2", "gone", "again", "p2"),
        said("c", "u2", "y")},
       std::nullopt,
       {"c", "u2", "b", "a"}},
      {"side chains and unreadable lines before the break are passed over",
       {prompt("a", std::nullopt, "hi"),
        line("side", "a", R"("type":"assistant","isSidechain":true)"), "not json",
        R"({"type":"summary","summary":"no uuid"})", said("c", "gone", "y")},
       std::nullopt,
       {"c", "a"}},
      {"from an anchor",
       {prompt("a", std::nullopt, "hi"), said("b", "gone", "x"), said("c", "b", "y"),
        said("d", "c", "z")},
       "c",
       {"c", "b", "a"}},
      {"a parent written after the entry",
       {said("x", std::nullopt, "w"), said("child", "parent", "y"), said("parent", "child", "z")},
       "child",
       {"child", "x"}},
      {"a broken entry first in the file ends the chain",
       {said("first", "gone", "x"), said("b", "first", "y")},
       std::nullopt,
       {"b", "first"}},
      {"an anchor on no line still gives nothing",
       {prompt("a", std::nullopt, "hi"), said("b", "gone", "x")},
       "nowhere",
       {}},
      {"the entry before the break lies blocks away",
       {prompt("a", std::nullopt, "hi"), big_a, result("big-b", "big-a", "p", 70'000),
        said("c", "gone", "y"), result("big-c", "c", "p", 70'000), progress("d", "gone-2")},
       std::nullopt,
       {"d", "big-c", "c", "big-b", "big-a", "a"}},
  };
  // Each case is walked twice, once with line-feed ends as file writes them and once with carriage
  // return and line feed ends, and both must give the same uuids.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(walk(file(c.lines), c.anchor), c.expected);
    std::string crlf;
    for (const auto& l : c.lines)
      crlf += l + "\r\n";
    EXPECT_EQ(walk(crlf, c.anchor), c.expected) << "with \\r\\n line ends";
  }
}

// A 200,000-byte entry in the middle must not change the walk under line-feed ends, carriage
// return and line feed ends or a missing final line feed, and an empty file gives nothing.
TEST(Chain, LineEndingsAndLongLines) {
  const std::vector<std::string> lines = {prompt("a", std::nullopt, "hi"),
                                          result("big", "a", "p", 200'000), said("c", "big", "x")};
  const Uuids expected{"c", "big", "a"};
  EXPECT_EQ(walk(file(lines)), expected);
  std::string crlf;
  for (const auto& l : lines)
    crlf += l + "\r\n";
  EXPECT_EQ(walk(crlf), expected);
  std::string unterminated = file(lines);
  unterminated.pop_back();
  EXPECT_EQ(walk(unterminated), expected);
  EXPECT_EQ(walk(file(lines), "big"), (Uuids{"big", "a"}));
  EXPECT_EQ(walk(""), Uuids{});
}

}  // namespace
}  // namespace quillow_server::conversation
