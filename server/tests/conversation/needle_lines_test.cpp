#include "conversation/needle_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_dir.hpp"

namespace quillow_server::conversation {
namespace {

using Lines = std::vector<std::string>;

// The lines that reading the whole file line by line and testing each would
// give.
Lines expected_lines(std::string_view content, const std::vector<std::string>& needles) {
  Lines out;
  while (!content.empty()) {
    const std::size_t lf = content.find('\n');
    const std::string_view line = content.substr(0, lf);
    for (const auto& needle : needles) {
      if (line.find(needle) != std::string_view::npos) {
        out.emplace_back(line);
        break;
      }
    }
    if (lf == std::string_view::npos) break;
    content.remove_prefix(lf + 1);
  }
  return out;
}

Lines found_lines(const std::filesystem::path& path, const std::vector<std::string>& needles,
                  std::uint64_t part_bytes) {
  Lines out;
  auto read = for_each_line_with(
      path, needles, [&](std::string_view line) { out.emplace_back(line); }, part_bytes);
  EXPECT_TRUE(read.has_value()) << read.error().message();
  return out;
}

// Each content is shifted by 0 to 24 bytes against the borders of one to
// four parts, so that needles, lines and several hits on one line fall on
// every side of a border.
TEST(NeedleLines, GivesEachLineHoldingANeedleOnceInFileOrder) {
  struct Case {
    std::string content;
    std::vector<std::string> needles;
  };
  const Case cases[] = {
      {"\"mark\" first\nplain\nx \"mark\" y \"mark\"\n\n\"mark\"", {"\"mark\""}},
      {"a\"id-1\"b\nno\n\"id-2\"\"id-1\"\nlast \"id-2\" without a line feed",
       {"\"id-1\"", "\"id-2\""}},
      // Six needles: more than one pass tests together.
      {"n1\nn2 x\n\nn3n4\nn5\nzz n6\nn7\n", {"n1", "n2", "n3", "n4", "n5", "n6"}},
      // A needle holding a line feed matches across two lines, which hold it
      // no more.
      {"ab\ncd\nab\ncd\n", {"b\nc"}},
      {"", {"\"mark\""}},
      {"no needle here\nnor here", {"\"mark\""}},
  };
  for (const auto& c : cases) {
    quillow_testing::TempDir dir;
    for (std::size_t pad = 0; pad <= 24; ++pad) {
      const std::string content = std::string(pad, 'x') + (pad > 0 ? "\n" : "") + c.content;
      const auto path = dir.write("t.jsonl", content);
      for (const std::uint64_t part_bytes : {std::uint64_t{1}, std::uint64_t{20}, kNeedlePartBytes})
        EXPECT_EQ(found_lines(path, c.needles, part_bytes), expected_lines(content, c.needles))
            << "pad " << pad << ", part " << part_bytes << ": " << c.content;
    }
  }
}

// The file is read in blocks of 256 KiB: a needle across the border of two
// blocks is found, and a line of several blocks is given whole.
TEST(NeedleLines, NeedlesAndLinesAcrossReadBlocks) {
  const std::size_t block = std::size_t{256} << 10;
  std::string content(3 * block + 1000, 'o');
  for (std::size_t at = 999; at < content.size(); at += 1000)
    content[at] = '\n';
  content.replace(block - 3, 6, "\"mk\"\"");  // a needle across the first border
  std::string long_line(block + 5000, 'L');
  long_line.replace(long_line.size() - 10, 4, "\"mk\"");  // a hit at the end of a long line
  content.replace(2 * block - 2000, long_line.size(), long_line);
  quillow_testing::TempDir dir;
  const auto path = dir.write("t.jsonl", content);
  const std::vector<std::string> needles = {"\"mk\""};
  const Lines expected = expected_lines(content, needles);
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(found_lines(path, needles, kNeedlePartBytes), expected);
  EXPECT_EQ(found_lines(path, needles, 1), expected);
}

TEST(NeedleLines, AMissingFileIsAnError) {
  quillow_testing::TempDir dir;
  const std::vector<std::string> needles = {"\"mark\""};
  auto read = for_each_line_with(dir.path() / "none.jsonl", needles, [](std::string_view) {});
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace quillow_server::conversation
