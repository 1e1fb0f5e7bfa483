#include "conversation/page.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lines.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_server::conversation {
namespace {

using namespace conversation_testing;
using Rendered = std::vector<std::string>;

struct Rendering {
  Rendered messages;
  std::optional<std::string> earlier;
  friend bool operator==(const Rendering&, const Rendering&) = default;
};

void PrintTo(const Rendering& r, std::ostream* os) {
  for (const auto& m : r.messages)
    *os << "\n  " << m;
  *os << "\n  earlier: " << r.earlier.value_or("(none)");
}

class PageTest : public testing::Test {
 protected:
  Rendering page(const std::string& content, std::optional<std::string> before, std::size_t count) {
    const auto path = dir_.write("t.jsonl", content);
    auto read = read_page(path, before, count);
    EXPECT_TRUE(read.has_value());
    if (!read) return {};
    return Rendering{render(read->messages), read->earlier};
  }
  quillow_testing::TempDir dir_;
};

// A turn: a prompt, a side-chain line, a tool call and its result, and a reply.
std::vector<std::string> turn(int n, std::optional<std::string> parent) {
  const std::string id = std::to_string(n);
  const std::string p = "p" + id;
  return {prompt("u" + id, parent, "prompt " + id, p),
          line("s" + id, "u" + id, R"("type":"assistant","isSidechain":true)"),
          tool("t" + id, "u" + id, "Bash", "run " + id), result("r" + id, "t" + id, p),
          said("a" + id, "r" + id, "answer " + id)};
}

std::string transcript(int turns) {
  std::vector<std::string> lines;
  std::optional<std::string> parent;
  for (int n = 1; n <= turns; ++n) {
    for (auto& l : turn(n, parent))
      lines.push_back(std::move(l));
    parent = "a" + std::to_string(n);
  }
  return file(lines);
}

TEST_F(PageTest, PagesBackwardsWithoutOverlapOrGap) {
  const std::string content = transcript(25);
  const Rendering whole = page(content, std::nullopt, 0);
  ASSERT_EQ(whole.messages.size(), 50u);
  EXPECT_EQ(whole.messages[0], "u1 user p1: text:\"prompt 1\"");
  EXPECT_EQ(whole.messages[1], "t1 assistant: tools:Bash(run 1) | text:\"answer 1\"");
  EXPECT_EQ(whole.earlier, std::nullopt);

  std::vector<Rendering> pages;
  std::optional<std::string> before;
  do {
    pages.push_back(page(content, before, 10));
    before = pages.back().earlier;
  } while (before && pages.size() < 10);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].earlier, "a15");
  EXPECT_EQ(pages[0].messages.front(), "u16 user p16: text:\"prompt 16\"");
  EXPECT_EQ(pages[0].messages.back(), "t25 assistant: tools:Bash(run 25) | text:\"answer 25\"");
  EXPECT_EQ(pages[1].earlier, "a5");
  EXPECT_EQ(pages[1].messages.size(), 20u);
  EXPECT_EQ(pages[2].earlier, std::nullopt);
  EXPECT_EQ(pages[2].messages.size(), 10u);

  Rendered joined;
  for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
    joined.insert(joined.end(), it->messages.begin(), it->messages.end());
  }
  EXPECT_EQ(joined, whole.messages);
}

// A Stop hook's progress line as Claude Code writes it, and the system line
// it leaves after it.
std::string hook_progress(const std::string& uuid, const std::string& parent) {
  return line(
      uuid, parent,
      R"("isSidechain":false,"type":"progress","data":{"type":"hook_progress","hookEvent":"Stop"},"timestamp":"2026-01-01T10:00:00.000Z")");
}
std::string stop_summary(const std::string& uuid, const std::string& parent) {
  return line(
      uuid, parent,
      R"("isSidechain":false,"type":"system","subtype":"stop_hook_summary","timestamp":"2026-01-01T10:00:00.000Z")");
}

// 25 turns broken as real transcripts are: the prompts of turns 6 and 16
// name a parent on no line (a progress line of the turn before stands
// between), turn 11 starts after a progress line whose parent is on no line,
// in turn 20 a reply's parent is missing, and the file ends on two progress
// lines whose first parent is missing. Without the breaks the chain would be
// the same turns.
std::string broken_transcript() {
  std::vector<std::string> lines;
  std::optional<std::string> parent;
  for (int n = 1; n <= 25; ++n) {
    const std::string id = std::to_string(n);
    auto turn_lines = turn(n, parent);
    if (n == 6 || n == 16) {
      lines.push_back(hook_progress("h" + std::to_string(n - 1), *parent));
      turn_lines[0] = prompt("u" + id, "lost-" + id, "prompt " + id, "p" + id);
    }
    if (n == 11) {
      lines.push_back(hook_progress("h10", "lost-h10"));
      lines.push_back(stop_summary("y10", "h10"));
      turn_lines[0] = prompt("u11", "y10", "prompt 11", "p11");
    }
    if (n == 20) turn_lines[4] = said("a20", "lost-r20", "answer 20");
    for (auto& l : turn_lines)
      lines.push_back(std::move(l));
    parent = "a" + id;
  }
  lines.push_back(hook_progress("h25", "lost-h25"));
  lines.push_back(hook_progress("h25b", "h25"));
  return file(lines);
}

TEST_F(PageTest, PagesAcrossBrokenLinksWithoutOverlapOrGap) {
  const std::string content = broken_transcript();
  const Rendering whole = page(content, std::nullopt, 0);
  EXPECT_EQ(whole.messages, page(transcript(25), std::nullopt, 0).messages);

  for (const std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{10}}) {
    SCOPED_TRACE(count);
    std::vector<Rendering> pages;
    std::optional<std::string> before;
    do {
      pages.push_back(page(content, before, count));
      before = pages.back().earlier;
    } while (before && pages.size() < 30);
    EXPECT_EQ(pages.size(), (25 + count - 1) / count);
    Rendered joined;
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
      EXPECT_FALSE(it->messages.empty());
      joined.insert(joined.end(), it->messages.begin(), it->messages.end());
    }
    EXPECT_EQ(joined, whole.messages);
  }

  // A page whose oldest prompt names a parent on no line: the cursor names
  // the entry the chain goes on with, the progress line before the prompt.
  const Rendering newest = page(content, std::nullopt, 10);
  ASSERT_FALSE(newest.messages.empty());
  EXPECT_EQ(newest.messages.front(), "u16 user p16: text:\"prompt 16\"");
  EXPECT_EQ(newest.earlier, "h15");
  const Rendering second = page(content, "h15", 10);
  ASSERT_FALSE(second.messages.empty());
  EXPECT_EQ(second.messages.front(), "u6 user p6: text:\"prompt 6\"");
  EXPECT_EQ(second.messages.back(), "t15 assistant: tools:Bash(run 15) | text:\"answer 15\"");
  EXPECT_EQ(second.earlier, "h5");
  // A page that ends on the broken turn 11: the cursor is the prompt's own
  // parent, as on an unbroken chain.
  EXPECT_EQ(page(content, std::nullopt, 15).earlier, "y10");
}

TEST_F(PageTest, APromptWhoseParentIsOnNoLineWithNothingBeforeItEndsThePages) {
  const std::string content = file({
      R"({"type":"summary","summary":"no uuid"})",
      line("side", std::nullopt, R"("type":"assistant","isSidechain":true)"),
      prompt("u1", "in-another-file", "first", "p1"),
      said("a1", "u1", "one"),
  });
  EXPECT_EQ(page(content, std::nullopt, 1),
            (Rendering{{"u1 user p1: text:\"first\"", "a1 assistant: text:\"one\""}, {}}));
}

TEST_F(PageTest, ShortTranscriptsAndCursorsThatEndThePage) {
  EXPECT_EQ(page(transcript(3), std::nullopt, 10).messages.size(), 6u);
  EXPECT_EQ(page(transcript(3), std::nullopt, 10).earlier, std::nullopt);
  // A full page whose oldest prompt starts the file has no cursor.
  EXPECT_EQ(page(transcript(3), std::nullopt, 3).earlier, std::nullopt);
  // Nor has one whose oldest prompt only has a logical parent.
  const std::string compacted = file({
      prompt("old", std::nullopt, "old"),
      said("a", "old", "old answer"),
      line("c", std::nullopt,
           R"("type":"system","logicalParentUuid":"a","timestamp":"2026-01-01T10:00:00.000Z")"),
      line(
          "u", std::nullopt,
          R"("type":"user","logicalParentUuid":"c","origin":{"kind":"human"},"promptId":"p","timestamp":"2026-01-01T10:00:00.000Z","message":{"content":"new"})"),
      said("b", "u", "new answer"),
  });
  EXPECT_EQ(page(compacted, std::nullopt, 1),
            (Rendering{{"u user p: text:\"new\"", "b assistant: text:\"new answer\""}, {}}));
  EXPECT_EQ(page(compacted, std::nullopt, 2).messages.size(), 4u);
  EXPECT_EQ(page(transcript(3), "no-such-uuid", 10), (Rendering{}));
  EXPECT_EQ(page("", std::nullopt, 10), (Rendering{}));
}

TEST_F(PageTest, PromptsThatShowNothingStillCount) {
  const std::string content = file({
      prompt("u1", std::nullopt, "first"),
      said("a1", "u1", "one"),
      prompt("u2", "a1", "<command-name>/compact</command-name>", "p2"),
      said("a2", "u2", "two"),
      prompt("u3", "a2", "third", "p3"),
      said("a3", "u3", "three"),
  });
  EXPECT_EQ(page(content, std::nullopt, 2),
            (Rendering{{"a2 assistant p2: text:\"two\"", "u3 user p3: text:\"third\"",
                        "a3 assistant: text:\"three\""},
                       "a1"}));
}

TEST_F(PageTest, QueuedPromptsCountAndStartThePage) {
  const std::string content = file({
      prompt("u1", std::nullopt, "first", "p1"),
      said("a1", "u1", "one"),
      line(
          "q1", "a1",
          R"("type":"attachment","timestamp":"2026-01-01T10:00:00.000Z","attachment":{"type":"queued_command","prompt":"queued","origin":{"kind":"human"}})"),
      said("a2", "q1", "two"),
  });
  EXPECT_EQ(page(content, std::nullopt, 1),
            (Rendering{{"q1 user: text:\"queued\"", "a2 assistant: text:\"two\""}, "a1"}));
  EXPECT_EQ(page(content, "a1", 1),
            (Rendering{{"u1 user p1: text:\"first\"", "a1 assistant: text:\"one\""}, {}}));
}

TEST_F(PageTest, AMissingTranscriptIsAnError) {
  EXPECT_FALSE(read_page(dir_.path() / "missing.jsonl", std::nullopt, 10).has_value());
}

}  // namespace
}  // namespace quillow_server::conversation
