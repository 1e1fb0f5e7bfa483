/*
 * Checks how transcript lines become conversation messages. It covers which entries count as a
 * human prompt, the text that prompt_text takes from them, and how messages_of turns entries into
 * messages. messages_of merges the model's consecutive lines, drops what shows nothing and starts
 * a new message at each new prompt id. Each line is parsed with schema::read_entry and the result
 * is rendered one message per string, so the expectations compare as text.
 */
#include "conversation/messages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversation/reply.hpp"
#include "lines.hpp"

namespace quillow_server::conversation {
namespace {

using namespace conversation_testing;
using Rendered = std::vector<std::string>;

// A line that fails to parse fails the test with its error and yields a default entry, so the
// remaining cases still run.
schema::Entry entry(const std::string& text) {
  auto read = schema::read_entry(text);
  EXPECT_TRUE(read.has_value()) << text << ": " << read.error().text();
  return read.value_or(schema::Entry{});
}

Rendered convert(const std::vector<std::string>& lines) {
  std::vector<schema::Entry> entries;
  for (const auto& l : lines)
    entries.push_back(entry(l));
  return render(messages_of(std::move(entries)));
}

// An assistant line with the given content blocks.
std::string blocks(std::string_view uuid, std::string_view content, std::string_view at = kAt) {
  // content is spliced raw between the brackets, so blocks of any shape can be tried.
  return line(uuid, std::nullopt,
              R"("type":"assistant","timestamp":")" + std::string(at) +
                  R"(","message":{"content":[)" + std::string(content) + "]}");
}

TEST(Messages, WhatCountsAsAHumanPrompt) {
  struct Case {
    const char* why;
    std::string line;
    bool prompt;
  };
  // Here a user line counts only with origin kind "human" (not "Human") and no isMeta. A
  // queued_command attachment counts when it has both a prompt and a human origin, even if it is
  // meta and side-chain and even if the prompt is empty.
  const Case cases[] = {
      {"typed by the person", prompt("u", std::nullopt, "hi"), true},
      {"no origin", line("u", std::nullopt, R"("type":"user","message":{"content":"hi"})"), false},
      {"meta",
       line("u", std::nullopt,
            R"("type":"user","isMeta":true,"origin":{"kind":"human"},"message":{"content":"x"})"),
       false},
      {"origin of a tool", line("u", std::nullopt, R"("type":"user","origin":{"kind":"Human"})"),
       false},
      {"assistant with a human origin",
       line("u", std::nullopt, R"("type":"assistant","origin":{"kind":"human"})"), false},
      {"queued prompt on an attachment entry",
       line(
           "u", std::nullopt,
           R"("type":"attachment","isMeta":true,"isSidechain":true,"attachment":{"type":"queued_command","prompt":"","origin":{"kind":"human"}})"),
       true},
      {"queued without prompt",
       line(
           "u", std::nullopt,
           R"("type":"attachment","attachment":{"type":"queued_command","origin":{"kind":"human"}})"),
       false},
      {"queued without origin",
       line("u", std::nullopt,
            R"("type":"attachment","attachment":{"type":"queued_command","prompt":"x"})"),
       false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_human_prompt(entry(c.line)), c.prompt) << c.why;
}

TEST(Messages, PromptText) {
  struct Case {
    const char* why;
    std::string line;
    std::optional<std::string> text;
  };
  // prompt_text keeps text as written. Text blocks are joined by a line feed and other blocks are
  // skipped. An empty block list gives "", but a missing message gives none. A queued_command
  // prompt wins over the message content.
  const Case cases[] = {
      {"string content, untrimmed", prompt("u", std::nullopt, " hi\\n"), " hi\n"},
      {"text blocks joined",
       line(
           "u", std::nullopt,
           R"("type":"user","origin":{"kind":"human"},"message":{"content":[{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":" b"}]})"),
       "a\n b"},
      {"no blocks",
       line("u", std::nullopt,
            R"("type":"user","origin":{"kind":"human"},"message":{"content":[]})"),
       ""},
      {"no message", line("u", std::nullopt, R"("type":"user","origin":{"kind":"human"})"),
       std::nullopt},
      {"queued prompt wins over content",
       line(
           "u", std::nullopt,
           R"("type":"user","origin":{"kind":"human"},"message":{"content":"c"},"attachment":{"type":"queued_command","prompt":" q ","origin":{"kind":"human"}})"),
       " q "},
      {"not a prompt", said("u", std::nullopt, "hello"), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reply::prompt_text(entry(c.line)), c.text) << c.why;
}

TEST(Messages, PartsOfPromptsAndReplies) {
  // Messages trim the prompt, unlike prompt_text, so the padded text renders as "hello".
  EXPECT_EQ(convert({prompt("u1", std::nullopt, " \\n hello \\n ", "p1")}),
            (Rendered{"u1 user p1: text:\"hello\""}));
  // Claude Code's own "<...>" prompts show nothing.
  EXPECT_EQ(convert({prompt("u1", std::nullopt, "<command-name>/clear</command-name>")}),
            Rendered{});
  // A prompt of only whitespace trims to nothing and gives no message.
  EXPECT_EQ(convert({prompt("u1", std::nullopt, "  \\n ")}), Rendered{});
  // Images show for the person only, tool calls for the model only.
  const std::string mixed =
      R"({"type":"image","source":{}},{"type":"tool_use","name":"Read","input":{"description":"d"}},{"type":"text","text":"t"})";
  EXPECT_EQ(
      convert({line(
          "u1", std::nullopt,
          R"("type":"user","origin":{"kind":"human"},"timestamp":"2026-01-01T10:00:00Z","message":{"content":[)" +
              mixed + "]}")}),
      (Rendered{"u1 user: image | text:\"t\""}));
  // On an assistant line the same blocks keep the call, with its input's description in
  // parentheses, and lose the image.
  EXPECT_EQ(convert({blocks("a1", mixed)}), (Rendered{"a1 assistant: tools:Read(d) | text:\"t\""}));
  // Tool results are no message.
  EXPECT_EQ(convert({result("r1", std::nullopt)}), Rendered{});
}

TEST(Messages, RecapsAndToolDescriptions) {
  // A string recap renders untrimmed as its own part. A wrap_up call whose recap is not a string
  // adds no part. A description that is not a string, or input that is not an object, leaves the
  // tool name bare.
  EXPECT_EQ(
      convert({blocks(
          "a1",
          R"({"type":"tool_use","name":"mcp__ccd_turn__wrap_up","input":{"recap":" done \n"}},)"
          R"({"type":"tool_use","name":"mcp__ccd_turn__wrap_up","input":{"recap":5}},)"
          R"({"type":"tool_use","name":"Bash","input":{"description":7}},)"
          R"({"type":"tool_use","name":"Edit","input":[]})")}),
      (Rendered{"a1 assistant: recap:\" done \n\" | tools:Bash | tools:Edit"}));
}

TEST(Messages, MergesTheModelsLinesIntoOneMessage) {
  // The result r1 repeats p1, so nothing splits and all the model's lines join message a1. Calls
  // on lines that follow one another (Read in a2, Bash in a3) share one tools part, while text
  // between calls starts a new part.
  EXPECT_EQ(convert({
                prompt("u1", std::nullopt, "go", "p1"),
                said("a1", "u1", "looking"),
                tool("a2", "a1", "Read", "read it"),
                result("r1", "a2", "p1"),
                tool("a3", "r1", "Bash"),
                said("a4", "a3", "done"),
                tool("a5", "a4", "Grep"),
            }),
            (Rendered{"u1 user p1: text:\"go\"",
                      "a1 assistant: text:\"looking\" | tools:Read(read it),Bash | text:\"done\" | "
                      "tools:Grep"}));
  // Two calls in one line: two parts when they start a message, merged when appended.
  const std::string two =
      R"({"type":"tool_use","name":"A","input":{}},{"type":"tool_use","name":"B","input":{}})";
  EXPECT_EQ(convert({blocks("a1", two)}), (Rendered{"a1 assistant: tools:A | tools:B"}));
  // a0 leaves a tools part open, so A and B from the next line both join it.
  EXPECT_EQ(convert({tool("a0", std::nullopt, "Z"), blocks("a1", two)}),
            (Rendered{"a0 assistant: tools:Z,A,B"}));
}

TEST(Messages, DropsEntriesWithoutAUtcTimestamp) {
  // a2's offset timestamp and a4's missing one drop those lines, yet a1 and a3 still merge across
  // the gap.
  EXPECT_EQ(convert({
                said("a1", std::nullopt, "one"),
                said("a2", "a1", "offset", "2026-01-01T10:00:00+00:00"),
                said("a3", "a2", "three"),
                line("a4", "a3", R"("type":"assistant","message":{"content":"no time"})"),
            }),
            (Rendered{"a1 assistant: text:\"one\" | text:\"three\""}));
  // A UTC time without milliseconds is accepted and its text is kept as written.
  const auto messages = messages_of({entry(said("a1", std::nullopt, "x", "2026-01-01T10:00:00Z"))});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].at.text(), "2026-01-01T10:00:00Z");
}

TEST(Messages, PromptIdsStartNewMessages) {
  // A new prompt id that shows nothing still starts a new message.
  EXPECT_EQ(
      convert({
          said("a1", std::nullopt, "one"),
          result("r1", "a1", "p2"),
          said("a2", "r1", "two"),
          result("r2", "a2", "p2"),
          said("a3", "r2", "three"),
      }),
      (Rendered{"a1 assistant: text:\"one\"", "a2 assistant p2: text:\"two\" | text:\"three\""}));
  // The prompt id is taken before the entry is converted, so a prompt dropped
  // for its timestamp still starts the next message with its id.
  EXPECT_EQ(convert({
                said("a1", std::nullopt, "one"),
                prompt("u1", "a1", "dropped", "p5", "2026-01-01T10:00:00+00:00"),
                said("a2", "u1", "two"),
            }),
            (Rendered{"a1 assistant: text:\"one\"", "a2 assistant p5: text:\"two\""}));
  // A queued prompt carries no prompt id of its own.
  const std::string queued =
      R"("type":"attachment","timestamp":"2026-01-01T10:00:00Z","attachment":{"type":"queued_command","prompt":"  next  ","origin":{"kind":"human"}})";
  // The queued prompt q1 renders with no id, and the reply after it starts a new message, also
  // with no id.
  EXPECT_EQ(convert({prompt("u1", std::nullopt, "first", "p1"), line("q1", "u1", queued),
                     said("a1", "q1", "ok")}),
            (Rendered{"u1 user p1: text:\"first\"", "q1 user: text:\"next\"",
                      "a1 assistant: text:\"ok\""}));
  // After a result line carrying p9, the queued prompt's message takes p9.
  EXPECT_EQ(convert({result("r0", std::nullopt, "p9"), line("q1", "r0", queued)}),
            (Rendered{"q1 user p9: text:\"next\""}));
}

}  // namespace
}  // namespace quillow_server::conversation
