/*
 * Tests parse_trimmed, which removes white space at both ends of a text and then converts it to a
 * validated string type such as LayoutName, BoardName or CommentBody. Its error is the plain
 * conversion text, compared directly as a string. The cases fix which multi-byte characters count
 * as white space and which do not. They also show that the length limits apply to the trimmed
 * text.
 */
#include "contract/parse_trimmed.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "contract/validated.hpp"

namespace quillow_server::contract {
namespace {

TEST(ParseTrimmed, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
  // Each entry is one white-space character in UTF-8. Trimming removes it at both ends but keeps
  // it between "a" and "b", so only the ends are touched.
  const std::string_view white_space[] = {
      "\t",           "\n",           "\v",
      "\f",           "\r",           " ",
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
      "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
      "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80",
  };
  std::string all;
  for (const auto space : white_space) {
    const std::string s(space);
    const auto name = parse_trimmed<LayoutName>(s + s + "a" + s + "b" + s);
    ASSERT_TRUE(name.has_value()) << s;
    EXPECT_EQ(name->text(), "a" + s + "b");  // inside the text it stays
    all += s;
  }
  // All kinds mixed together at each end still trim down to "x".
  EXPECT_EQ(parse_trimmed<BoardName>(all + "x" + all).value().text(), "x");
}

TEST(ParseTrimmed, KeepsWhatIsNotWhiteSpace) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"\xC2\xA0name\xC2\xA0", "name"},                                  // U+00A0 no-break space
      {"\xE2\x80\x8Bname\xE2\x80\x8B", "\xE2\x80\x8Bname\xE2\x80\x8B"},  // U+200B zero width
      {"\xEF\xBB\xBFname", "\xEF\xBB\xBFname"},                          // U+FEFF
      {"\xE2\x80\x8C x \xE2\x80\x8D", "\xE2\x80\x8C x \xE2\x80\x8D"},    // U+200C, U+200D
      {"\xC2\xA1x", "\xC2\xA1x"},          // shares its first byte with U+00A0
      {"x\xE3\x80\x81", "x\xE3\x80\x81"},  // U+3001 ideographic comma
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_trimmed<CommentBody>(c.text).value().text(), c.trimmed);
  }
}

TEST(ParseTrimmed, TestsTheTrimmedText) {
  const std::string blanks_100(100, ' ');
  const std::string blanks_101(101, ' ');
  // Reading tests the text as sent; the stores then trim and test again.
  EXPECT_TRUE(LayoutName::try_from(blanks_100).has_value());
  // 100 blanks pass try_from, because the limit counts them, but parse_trimmed trims first and
  // finds nothing left.
  EXPECT_EQ(parse_trimmed<LayoutName>(blanks_100).error(), "shorter than 1 characters");
  EXPECT_EQ(LayoutName::try_from(blanks_101).error().text(), "longer than 100 characters");
  // try_from sees 101 characters as too long, but parse_trimmed reports the empty result, so
  // trimming runs before any limit check.
  EXPECT_EQ(parse_trimmed<LayoutName>(blanks_101).error(), "shorter than 1 characters");

  const std::string name_100(100, 'n');
  // The leading space makes 101 characters for try_from, while trimmed they are exactly 100 and
  // accepted.
  EXPECT_EQ(LayoutName::try_from(" " + name_100).error().text(), "longer than 100 characters");
  EXPECT_EQ(parse_trimmed<LayoutName>(" " + name_100 + "\n").value().text(), name_100);
  EXPECT_EQ(parse_trimmed<BoardNameRequestName>(name_100 + "n").error(),
            "longer than 100 characters");

  EXPECT_EQ(parse_trimmed<NewCommentBody>(" \n\t ").error(), "shorter than 1 characters");
  // The inner blank line and the indentation of "second" survive; only the outer newlines and
  // spaces go.
  EXPECT_EQ(parse_trimmed<CommentChangeBody>("\n  first\n\n  second\n").value().text(),
            "first\n\n  second");
  // Trailing spaces do not count toward CommentBody's 5000-character limit.
  EXPECT_EQ(parse_trimmed<CommentBody>(std::string(5000, 'x') + "  ").value().text().size(), 5000U);
}

}  // namespace
}  // namespace quillow_server::contract
