#include "conversation/reply.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lines.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_server::conversation::reply {
namespace {

using namespace conversation_testing;

constexpr std::string_view kSent = "2026-01-01T10:00:00.000Z";
constexpr std::string_view kBefore = "2026-01-01T09:59:59.999Z";
constexpr std::string_view kAfter = "2026-01-01T10:00:01.000Z";

// "none" for no match, else "latest=<bool> <rendered message or null>".
std::string reply_in(const std::vector<std::string>& lines, std::string_view sent_text) {
  quillow_testing::TempDir dir;
  const auto path = dir.write("t.jsonl", file(lines));
  auto read = read_reply(path, sent_text, contract::Timestamp::try_from(kSent).value());
  EXPECT_TRUE(read.has_value());
  if (!read || !*read) return "none";
  return std::string("latest=") + ((*read)->latest ? "true " : "false ") +
         ((*read)->message ? render(*(*read)->message) : "null");
}

TEST(Reply, FindsTheFirstMessageAfterTheSentPrompt) {
  const std::vector<std::string> before_sent = {prompt("u1", std::nullopt, "hello", "p1", kBefore),
                                                said("a1", "u1", "old", kBefore)};
  // Not written yet: the newest prompt is older than the sending time.
  EXPECT_EQ(reply_in(before_sent, "hello"), "none");

  auto sent = before_sent;
  sent.push_back(prompt("u2", "a1", "  hello\\n", "p2", kSent));
  EXPECT_EQ(reply_in(sent, "\nhello "), "latest=true null");

  sent.push_back(result("r2", "u2", "p2", 10, kAfter));
  sent.push_back(said("a2", "r2", "hi there", kAfter));
  sent.push_back(tool("a3", "a2", "Bash", "", "toolu_2", kAfter));
  EXPECT_EQ(reply_in(sent, "hello"), "latest=true a2 assistant p2: text:\"hi there\" | tools:Bash");

  // A later prompt: the reply is still found, no longer the latest.
  auto later = sent;
  later.push_back(prompt("u3", "a3", "another", "p3", kAfter));
  later.push_back(said("a4", "u3", "sure", kAfter));
  EXPECT_EQ(reply_in(later, "hello"),
            "latest=false a2 assistant p2: text:\"hi there\" | tools:Bash");
  EXPECT_EQ(reply_in(later, "goodbye"), "none");
}

TEST(Reply, TheSameTextSentTwiceMatchesTheNewerPrompt) {
  const std::vector<std::string> lines = {
      prompt("u1", std::nullopt, "again", "p1", kSent), said("a1", "u1", "first", kSent),
      prompt("u2", "a1", "again", "p2", kAfter), said("a2", "u2", "second", kAfter)};
  EXPECT_EQ(reply_in(lines, "again"), "latest=true a2 assistant: text:\"second\"");
}

// A comment typed while Claude is still working is written as a queued
// prompt (an attachment entry), not as a "user" entry.
TEST(Reply, FindsAQueuedPrompt) {
  const std::string queued =
      R"("type":"attachment","timestamp":"2026-01-01T10:00:01.000Z","attachment":{"type":"queued_command","prompt":" sent while busy\n","origin":{"kind":"human"}})";
  const std::vector<std::string> lines = {
      prompt("u1", std::nullopt, "hello", "p1", kBefore), said("a1", "u1", "working", kBefore),
      line("q1", "a1", queued), said("a2", "q1", "on it", kAfter)};
  EXPECT_EQ(reply_in(lines, "sent while busy"), "latest=true a2 assistant: text:\"on it\"");
  auto later = lines;
  later.push_back(prompt("u2", "a2", "more", "p2", kAfter));
  EXPECT_EQ(reply_in(later, "sent while busy"), "latest=false a2 assistant: text:\"on it\"");
}

// Claude Code ends turns on hook progress lines whose parent is on no line;
// the search goes on before them, and so past every such break.
TEST(Reply, IsFoundAcrossParentsOnNoLine) {
  const std::string stop_hook =
      R"("type":"progress","data":{"type":"hook_progress","hookEvent":"Stop"},"timestamp":"2026-01-01T10:00:01.000Z")";
  const std::vector<std::string> sent = {prompt("u1", std::nullopt, "hello", "p1", kBefore),
                                         said("a1", "u1", "old", kBefore),
                                         prompt("u2", "a1", "fix it", "p2", kSent),
                                         said("a2", "u2", "fixed", kAfter),
                                         line("h1", "never-written", stop_hook),
                                         line("h2", "h1", stop_hook)};
  EXPECT_EQ(reply_in(sent, "fix it"), "latest=true a2 assistant: text:\"fixed\"");

  // Breaks between the reply and its prompt, and before the prompt.
  const std::vector<std::string> broken = {
      prompt("u1", std::nullopt, "hello", "p1", kBefore),
      said("a1", "u1", "old", kBefore),
      line("h0", "never-written-0", stop_hook),
      prompt("u2", "never-written-1", "fix it", "p2", kSent),
      said("a2", "u2", "fixed", kAfter),
      tool("t2", "never-written-2", "Bash", "", "toolu_2", kAfter),
      line("h1", "never-written-3", stop_hook)};
  EXPECT_EQ(reply_in(broken, "fix it"), "latest=true a2 assistant: text:\"fixed\" | tools:Bash");
  EXPECT_EQ(reply_in(broken, "hello"), "none");  // older than the sending time

  // A newer prompt across a break: the reply is no longer the latest.
  auto later = broken;
  later.push_back(prompt("u3", "never-written-4", "more", "p3", kAfter));
  later.push_back(said("a3", "u3", "sure", kAfter));
  EXPECT_EQ(reply_in(later, "fix it"), "latest=false a2 assistant: text:\"fixed\" | tools:Bash");
}

TEST(Reply, APromptWithoutTimestampEndsTheSearch) {
  const std::vector<std::string> lines = {
      prompt("u1", std::nullopt, "hello", "p1", kSent), said("a1", "u1", "reply", kSent),
      line("u2", "a1", R"("type":"user","origin":{"kind":"human"},"message":{"content":"x"})"),
      said("a2", "u2", "later", kAfter)};
  EXPECT_EQ(reply_in(lines, "hello"), "none");
}

TEST(Reply, AMissingTranscriptIsAnError) {
  quillow_testing::TempDir dir;
  EXPECT_FALSE(
      read_reply(dir.path() / "missing.jsonl", "x", contract::Timestamp::try_from(kSent).value())
          .has_value());
}

}  // namespace
}  // namespace quillow_server::conversation::reply
