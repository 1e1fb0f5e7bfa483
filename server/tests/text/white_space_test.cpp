/*
 * Checks that trim_white_space strips Unicode White_Space from both ends only, including
 * multi-byte ones such as U+00A0, U+3000 and U+0085. Inner spaces and other multi-byte characters
 * stay.
 */
#include "text/white_space.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillow_server::text {
namespace {

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  hello \n", "hello"},
      {"\u00a0\u3000a b\u2028\u205f", "a b"},
      {"\u0085x\u200a", "x"},
      // Not White_Space: zero-width space and the byte-order mark stay.
      {"\u200bx\ufeff", "\u200bx\ufeff"},
      {"\u00e9 ", "\u00e9"},
      {" \U0001f600", "\U0001f600"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace quillow_server::text
