/*
 * Checks ConversionError, the error of the validated string conversions. text() returns the
 * message unchanged, and debug() returns it as a quoted literal with quotes, backslashes and
 * control characters escaped.
 */
#include "contract/error.hpp"

#include <gtest/gtest.h>

#include <string>

#include "contract/validated.hpp"

namespace quillow_server::contract::error {
namespace {

using namespace std::string_literals;

TEST(ConversionError, DisplayIsTheTextDebugIsAQuotedLiteral) {
  struct Case {
    std::string text;
    std::string debug;
  };
  const Case cases[] = {
      {"longer than 100 characters", R"("longer than 100 characters")"},
      {R"(doesn't match pattern "^\/.*")", R"("doesn't match pattern \"^\\/.*\"")"},
      {"", R"("")"},
      {"tab\there\nline\r\0end"s, R"("tab\there\nline\r\0end")"},
      {"bell\x07 del\x7F c1\xC2\x85 e\xC3\xA9", R"("bell\u{7} del\u{7f} c1\u{85} e)"
                                                "\xC3\xA9\""},
  };
  for (const auto& c : cases) {
    const ConversionError e(c.text);
    EXPECT_EQ(e.text(), c.text);
    EXPECT_EQ(e.debug(), c.debug);
  }
}

TEST(ConversionError, ComesFromTheConversion) {
  const auto refused = LayoutShown::try_from("x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), ConversionError(R"(doesn't match pattern "^\/.*")"));
  EXPECT_EQ(refused.error().debug(), R"("doesn't match pattern \"^\\/.*\"")");
}

}  // namespace
}  // namespace quillow_server::contract::error
