// The substring finder against std::string_view::find, on every length and
// position around its 16-byte steps.

#include "text/finder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace quillow_server::text {
namespace {

TEST(Finder, AgreesWithPlainFind) {
  std::mt19937 random(3);
  for (int round = 0; round < 20000; ++round) {
    // Texts of 0 to 69 bytes over a three-letter alphabet, so matches and near matches are
    // frequent and lengths cross several 16-byte steps.
    std::string text(random() % 70, 'a');
    for (char& c : text)
      c = static_cast<char>('a' + random() % 3);
    // Terms of 0 to 5 bytes, including the empty term, which plain find reports at position 0.
    std::string term(random() % 6, 'a');
    for (char& c : term)
      c = static_cast<char>('a' + random() % 3);
    ASSERT_EQ(Finder(term).find(text), std::string_view(text).find(term))
        << "'" << term << "' in '" << text << "'";
  }
}

TEST(Finder, FindsAtTheVeryEnd) {
  const std::string text = std::string(40, 'x') + "needle";
  EXPECT_EQ(Finder("needle").find(text), 40u);
  // The 45-byte view ends in "needl", so a match would need bytes past the view's end.
  EXPECT_EQ(Finder("needle").find(std::string_view(text).substr(0, 45)), std::string_view::npos);
  // Multi-byte UTF-8 is matched as plain bytes: é begins at byte 3 of café.
  EXPECT_EQ(Finder("é").find("caf\xC3\xA9"), 3u);
  EXPECT_TRUE(Finder("").in(""));
  // The transcript markers, whose rarest bytes sit anywhere in them.
  for (const std::string marker : {R"("toolUseResult":{)", R"("type":"assistant")", R"("seq":)"}) {
    // Each marker starts at byte 27, after other JSON members, so the match lies away from the
    // line start.
    const std::string line = R"({"a":"b","type":"user","x":)" + marker + "1}";
    EXPECT_EQ(Finder(marker).find(line), line.find(marker)) << marker;
  }
}

TEST(AnyFinder, FindsTheFirstOccurrenceOfAnyTerm) {
  std::mt19937 random(5);
  // The terms share the bytes b, Z and quote and overlap one another, so several can match near
  // the same spot.
  const std::vector<std::string> terms = {"ab", "b\"Zc", "cZ_a"};
  const AnyFinder any(terms);
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 90, 'a');
    for (char& c : text)
      c = "abcZ_\""[random() % 6];
    std::size_t expected = std::string_view::npos;
    for (const auto& t : terms)
      expected = std::min(expected, text.find(t));
    ASSERT_EQ(any.find(text), expected) << text;
  }
}

TEST(FindLastByte, PositionOfTheLastOccurrence) {
  const std::string long_run = std::string(100, 'x') + "\n" + std::string(100, 'y');
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"", std::string_view::npos},
      {"no newline", std::string_view::npos},
      {"\n", 0},
      {"a\nb\nc", 3},
      {"ends\n", 4},
      {long_run, 100},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(find_last_byte(text, '\n'), expected) << text;
  // Only the bytes of the view count, not what follows it in memory.
  EXPECT_EQ(find_last_byte(std::string_view("ab\ncd\n").substr(0, 5), '\n'), 2u);
}

}  // namespace
}  // namespace quillow_server::text
