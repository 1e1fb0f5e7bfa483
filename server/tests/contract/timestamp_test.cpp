/*
 * Tests Timestamp, a validated string for UTC times of the form YYYY-MM-DDThh:mm:ss with an
 * optional fraction and a closing Z. One regular expression checks the form, including the month
 * lengths and the Gregorian leap years. A refused text quotes the whole pattern. An accepted value
 * keeps its text exactly as given, and comparisons work on that text rather than on the instant it
 * names.
 */
#include "contract/timestamp.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillow_server::contract {
namespace {

// Years whose last two digits are a nonzero multiple of 4 may have a leap day. Among the century
// years, [02468][048]00 admits 2000 and [13579][26]00 admits 1600, but 1900 matches neither
// branch.
constexpr std::string_view kPattern =
    R"re(^(?:(?:\d\d[2468][048]|\d\d[13579][26]|\d\d0[48]|[02468][048]00|[13579][26]00)-02-29|\d{4}-(?:(?:0[13578]|1[02])-(?:0[1-9]|[12]\d|3[01])|(?:0[469]|11)-(?:0[1-9]|[12]\d|30)|(?:02)-(?:0[1-9]|1\d|2[0-8])))T(?:(?:[01]\d|2[0-3]):[0-5]\d:[0-5]\d(?:\.\d+)?(?:Z))$)re";

TEST(Timestamp, RefusalQuotesTheWholePattern) {
  EXPECT_EQ(Timestamp::pattern_text(), kPattern);
  const auto refused = Timestamp::try_from("2024-01-01");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "doesn't match pattern \"" + std::string(kPattern) + "\"");
  // The wrapper `doesn't match pattern "` plus the closing quote makes 24 characters, leaving 256
  // for the pattern.
  EXPECT_EQ(refused.error().text().size(), 280U);
}

TEST(Timestamp, AcceptsCalendarValidUtcTexts) {
  // Fractions of any length are accepted, from one digit up to dozens, and so are the years from
  // 0000 to 9999. The last day of each month is accepted too.
  const std::string_view accepted[] = {
      "2024-02-29T00:00:00Z",
      "2000-02-29T12:00:00Z",
      "0000-02-29T00:00:00Z",
      "0400-02-29T00:00:00Z",
      "0004-02-29T00:00:00Z",
      "1996-02-29T00:00:00Z",
      "1600-02-29T00:00:00Z",
      "2023-12-31T23:59:59.999999999Z",
      "2023-06-01T08:00:00Z",
      "2024-01-01T10:00:00.5Z",
      "2024-01-01T10:00:00.000Z",
      "0000-01-01T00:00:00.000Z",
      "9999-12-31T23:59:59.999Z",
      "2024-01-31T00:00:00Z",
      "2024-04-30T00:00:00Z",
      "2023-02-28T00:00:00Z",
      "2024-10-31T00:00:00Z",
      "2024-11-30T00:00:00Z",
      "2024-12-31T00:00:00Z",
      "2024-01-01T00:00:00.01234567890123456789012345678901234567890123456789Z",
  };
  for (const auto text : accepted) {
    const auto stamp = Timestamp::try_from(text);
    ASSERT_TRUE(stamp.has_value()) << text;
    EXPECT_EQ(stamp->text(), text);
  }
}

TEST(Timestamp, RefusesEverythingElse) {
  // Refused texts include offsets instead of Z, lowercase t or z, a space separator, surrounding
  // white space, and years that are signed or longer than four digits. An empty fraction and a
  // missing seconds field are refused as well.
  const std::string_view refused[] = {
      "2023-02-29T00:00:00Z",  // not leap years
      "1900-02-29T00:00:00Z",
      "2100-02-29T00:00:00Z",
      "0100-02-29T00:00:00Z",
      "1800-02-29T00:00:00Z",
      "2200-02-29T00:00:00Z",
      "2022-02-29T00:00:00Z",
      "2024-02-30T00:00:00Z",
      "2024-04-31T00:00:00Z",
      "2024-06-31T00:00:00Z",
      "2024-09-31T00:00:00Z",
      "2024-11-31T00:00:00Z",
      "2024-01-32T00:00:00Z",
      "2024-01-00T00:00:00Z",
      "2024-00-10T00:00:00Z",
      "2024-13-01T00:00:00Z",
      "2024-01-01T24:00:00Z",
      "2024-01-01T23:60:00Z",
      "2024-01-01T23:59:60Z",
      "2024-01-01T10:00:00.Z",
      "2024-01-01T10:00:00.5",
      "2024-01-01T10:00:00",
      "2024-01-01t10:00:00Z",
      "2024-01-01T10:00:00z",
      "2024-01-01T10:00:00+00:00",
      "2024-01-01T10:00:00.000+00:00",
      "2024-01-01 10:00:00Z",
      "2024-01-01T10:00:00Z\n",
      " 2024-01-01T10:00:00Z",
      "2024-01-01T10:00:00ZZ",
      "2024-01-01T10:00:00.5.5Z",
      "2024-01-01T10:00Z",
      "2024-1-01T10:00:00Z",
      "12024-01-01T10:00:00Z",
      "+2024-01-01T10:00:00Z",
      "-2024-01-01T10:00:00Z",
      "+002024-01-01T10:00:00Z",
      "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-01-01T10:00:00Z",  // full-width digits
      "",
  };
  for (const auto text : refused) {
    EXPECT_FALSE(Timestamp::try_from(text).has_value()) << '"' << text << '"';
  }
}

TEST(Timestamp, OrdersByTextNotByTime) {
  const auto stamp = [](std::string_view text) { return Timestamp::try_from(text).value(); };
  // With fixed-width, zero-padded fields, text order matches time order when both texts use the
  // same shape, as 0999 before 1000 shows.
  EXPECT_LT(stamp("2024-01-01T09:59:59.999Z"), stamp("2024-01-01T10:00:00.000Z"));
  EXPECT_LT(stamp("0999-12-31T23:59:59.999Z"), stamp("1000-01-01T00:00:00.000Z"));
  // "Z" follows ".", so the whole second orders after its own fractions.
  EXPECT_GT(stamp("2024-01-01T10:00:00Z"), stamp("2024-01-01T10:00:00.500Z"));
  // Equal instants in different texts are different timestamps.
  EXPECT_NE(stamp("2024-01-01T10:00:00Z"), stamp("2024-01-01T10:00:00.000Z"));
  EXPECT_EQ(stamp("2024-01-01T10:00:00Z"), stamp("2024-01-01T10:00:00Z"));
}

}  // namespace
}  // namespace quillow_server::contract
