#include "conversation/backwards_lines.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_server::conversation {
namespace {

BackwardsLines lines_of(const std::filesystem::path& path,
                        std::size_t max_line = BackwardsLines::kDefaultMaxLine) {
  auto file = TranscriptFile::open(path);
  EXPECT_TRUE(file.has_value());
  return BackwardsLines(std::move(*file), max_line);
}

std::vector<std::string> all_lines(BackwardsLines& lines) {
  std::vector<std::string> out;
  while (auto line = lines.previous())
    out.emplace_back(*line);
  EXPECT_FALSE(lines.previous().has_value()) << "none stays none";
  return out;
}

TEST(BackwardsLines, ReturnsLinesLastFirstWithTheLineEndingRules) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string content;
    Lines expected;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {}},
      {"a\nb\nc\n", {"c", "b", "a"}},
      {"a\nb\nc", {"c", "b", "a"}},
      {"a\r\nb\r\n", {"b", "a"}},
      // A carriage return stays unless a line feed follows it.
      {"a\r\nb\r", {"b\r", "a"}},
      {"a\rb\n\r", {"\r", "a\rb"}},
      // Empty lines inside are returned; an empty first line is not.
      {"\n\na\n\n", {"", "a", ""}},
      {"{\"uuid\":\"x\"}", {"{\"uuid\":\"x\"}"}},
  };
  quillow_testing::TempDir dir;
  for (const auto& c : cases) {
    auto lines = lines_of(dir.write("t.jsonl", c.content));
    EXPECT_EQ(all_lines(lines), c.expected) << testing::PrintToString(c.content);
  }
}

TEST(BackwardsLines, JoinsLinesThatSpanBlocks) {
  quillow_testing::TempDir dir;
  const std::string long_line(200'000, 'x');
  // Lines around block boundaries: the long one spans four blocks, and a
  // line feed lands exactly on the first block boundary from the end.
  const std::string tail(BackwardsLines::kBlockSize - 1, 'y');
  const std::string content = "first\n" + long_line + "\n" + "z\n" + tail + "\n";
  auto lines = lines_of(dir.write("t.jsonl", content));
  EXPECT_EQ(all_lines(lines), (std::vector<std::string>{tail, "z", long_line, "first"}));

  auto crlf = lines_of(dir.write("c.jsonl", long_line + "\r\nend\r\n"));
  EXPECT_EQ(all_lines(crlf), (std::vector<std::string>{"end", long_line}));
}

TEST(BackwardsLines, PassesOverLinesLongerThanTheLimit) {
  quillow_testing::TempDir dir;
  const std::string content =
      "a\n" + std::string(200'000, 'x') + "\nb\n" + std::string(150'000, 'q');
  auto lines = lines_of(dir.write("t.jsonl", content), 100'000);
  EXPECT_EQ(all_lines(lines), (std::vector<std::string>{"b", "a"}));

  // An overlong first line ends the reading like the start of the file.
  auto first = lines_of(dir.write("f.jsonl", std::string(150'000, 'x') + "\nb\n"), 100'000);
  EXPECT_EQ(all_lines(first), (std::vector<std::string>{"b"}));
}

TEST(BackwardsLines, DoesNotSeeBytesAppendedAfterFirstUse) {
  quillow_testing::TempDir dir;
  const auto path = dir.write("t.jsonl", "a\nb\n");
  auto lines = lines_of(path);
  ASSERT_EQ(lines.previous(), "b");
  dir.write("t.jsonl", "a\nb\nc\nd\n");
  EXPECT_EQ(all_lines(lines), (std::vector<std::string>{"a"}));
}

TEST(BackwardsLines, AFileThatShrinksWhileReadEndsWithAWarning) {
  quillow_testing::TempDir dir;
  const std::string block(BackwardsLines::kBlockSize - 1, 'x');
  const auto path = dir.write("t.jsonl", block + "\n" + block + "\n" + "last\n");
  quillow_testing::LogCapture log;
  auto lines = lines_of(path);
  ASSERT_EQ(lines.previous(), "last");
  std::filesystem::resize_file(path, 10);
  EXPECT_EQ(lines.previous(), std::nullopt);
  EXPECT_EQ(lines.previous(), std::nullopt);
  EXPECT_THAT(log.messages(), testing::ElementsAre("transcript not read to its start: the file "
                                                   "became shorter while it was read"));
}

// A chain whose parent is on no line goes back to the entry that named it:
// rewinding to the start of any line read earlier gives the lines before it
// again, as the first read gave them, from anywhere in the file.
TEST(BackwardsLines, RewindsToTheStartOfALineReadBefore) {
  const std::size_t block = BackwardsLines::kBlockSize;
  const std::string lf = "first\n" + std::string(200'000, 'x') + "\n\nz\n" +
                         std::string(block - 1, 'y') + "\n" + std::string(block + 7, 'w') +
                         "\nlast\n";
  std::string crlf;
  for (char c : lf)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  quillow_testing::TempDir dir;
  for (const std::string& content : {lf, crlf}) {
    auto lines = lines_of(dir.write("t.jsonl", content));
    std::vector<std::string> read;
    std::vector<std::uint64_t> starts;
    while (auto line = lines.previous()) {
      read.emplace_back(*line);
      starts.push_back(lines.line_start());
      // The start is where the line's bytes are in the file.
      EXPECT_EQ(content.compare(static_cast<std::size_t>(starts.back()), line->size(), *line), 0);
    }
    ASSERT_EQ(read.size(), 7u);
    for (std::size_t i = 0; i < starts.size(); ++i) {
      lines.rewind_to(starts[i]);
      EXPECT_EQ(all_lines(lines),
                std::vector<std::string>(read.begin() + static_cast<long>(i) + 1, read.end()))
          << "rewound to line " << i;
    }
  }

  // After a failed read it stays ended.
  const std::string big(block - 1, 'x');
  const auto path = dir.write("s.jsonl", big + "\n" + big + "\n" + "last\n");
  quillow_testing::LogCapture log;
  auto lines = lines_of(path);
  ASSERT_EQ(lines.previous(), "last");
  const std::uint64_t last = lines.line_start();
  std::filesystem::resize_file(path, 10);
  EXPECT_EQ(lines.previous(), std::nullopt);
  EXPECT_TRUE(lines.failed());
  lines.rewind_to(last);
  EXPECT_EQ(lines.previous(), std::nullopt);
}

// Passing over the lines without a needle gives what testing each line of
// `previous` gives: needles next to block borders, on lines that span
// blocks, on lines over the limit, on the first and the last line, with and
// without a final line feed or "\r\n" endings.
TEST(BackwardsLines, PreviousHoldingGivesTheLinesThatHoldTheNeedle) {
  const std::size_t block = BackwardsLines::kBlockSize;
  const text::Finder needle("<N>");
  struct Case {
    std::string name;
    std::string content;
  };
  std::vector<Case> cases;
  std::string lines;
  for (int i = 0; lines.size() < 3 * block; ++i)
    lines += std::string(static_cast<std::size_t>(50 + i * 37 % 300), 'a' + i % 26) + "\n";
  // Blocks are read from the end of the file: two needles in the last block,
  // others next to the borders of the blocks before it.
  const std::size_t size = lines.size();
  for (const std::size_t back : {std::size_t{4}, std::size_t{500}, std::size_t{1500}, block - 2,
                                 block + 5, 2 * block - 1, 2 * block + 2})
    lines.replace(size - back - 1, 3, "<N>");
  cases.push_back({"short lines", lines});
  cases.push_back({"no final line feed", lines.substr(0, lines.size() - 1)});
  std::string crlf;
  for (char c : lines)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  cases.push_back({"crlf", crlf});
  std::string spanning = "<N> first\n" + std::string(block + 100, 'x') + "<N>" +
                         std::string(block, 'y') + "\nno\n" + std::string(2 * block, 'z') +
                         "\nend <N>";
  cases.push_back({"lines over blocks", spanning});
  cases.push_back({"none", std::string(block * 2, 'q')});
  for (const auto& c : cases) {
    quillow_testing::TempDir dir;
    const auto path = dir.write("t.jsonl", c.content);
    for (const std::size_t max_line : {BackwardsLines::kDefaultMaxLine, std::size_t{200}}) {
      auto plain = lines_of(path, max_line);
      std::vector<std::string> expected;
      while (auto line = plain.previous()) {
        if (needle.in(*line)) expected.emplace_back(*line);
      }
      auto holding = lines_of(path, max_line);
      std::vector<std::string> found;
      while (auto line = holding.previous_holding(needle))
        found.emplace_back(*line);
      EXPECT_EQ(found, expected) << c.name << ", limit " << max_line;
    }
  }
}

}  // namespace
}  // namespace quillow_server::conversation
