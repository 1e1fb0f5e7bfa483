/*
 * Checks first_line, which takes optional text and answers its first line that is not blank,
 * trimmed of white space at both ends (Unicode white space too), or none when there is no such
 * line. Lines split at LF, so CRLF endings work but a lone CR stays inside a line. A line over 200
 * characters, counted as code points and not bytes, is cut to 200 with an ellipsis added.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "requests/requests.hpp"

namespace quillow_server::requests {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += piece;
  return out;
}

TEST(FirstLine, TakesTheFirstNonBlankLineTrimmed) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"no text", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt},
      {"only white space", " \t\r\n\u3000\n \u00a0", std::nullopt},
      {"one line", "fix the build", "fix the build"},
      {"blank lines before a padded sentence", "\n   \n\t  Please fix the tests.  \nmore",
       "Please fix the tests."},
      {"CRLF endings", "first\r\nsecond\r\n", "first"},
      {"a blank CRLF line first", "\r\n  \r\nsecond\r\n", "second"},
      {"Unicode white space around", "\u2003\u00a0hello\u3000", "hello"},
      {"a lone CR does not split", "a\rb", "a\rb"},
  };
  for (const Case& c : cases) {
    // A missing text goes in as an empty optional string_view rather than an empty string, so "no
    // text" and "empty" take different paths to the same answer.
    const auto got = first_line(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(FirstLine, CutsAfter200CharactersNotBytes) {
  const std::string exactly = repeat("\u00e9", 200);  // 400 bytes, 200 characters
  EXPECT_EQ(first_line(exactly), exactly);

  const std::string longer = repeat("\u00e9", 201);
  EXPECT_EQ(first_line(longer), repeat("\u00e9", 200) + "\u2026");

  // 199 ASCII letters plus one four-byte emoji make exactly 200 characters, so the emoji is kept
  // whole and the cut falls just before "tail".
  const std::string ascii = repeat("a", 199) + "\U0001F600" + "tail";
  EXPECT_EQ(first_line(ascii), repeat("a", 199) + "\U0001F600" + "\u2026");

  // Trimming comes before counting: the blanks do not use up the limit.
  EXPECT_EQ(first_line("   " + repeat("x", 200) + "   \n"), repeat("x", 200));
}

}  // namespace
}  // namespace quillow_server::requests
