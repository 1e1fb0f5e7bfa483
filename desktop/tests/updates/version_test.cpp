/*
 * Checks parse_version against the semantic version rules and compare for precedence. Parsing
 * accepts the major.minor.patch form with optional pre-release and build parts. compare orders by
 * the numbers and then by the pre-release identifiers, and ignores build metadata.
 */
#include "updates/version.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillow_desktop::updates {
namespace {

TEST(Version, ReadsSemanticVersionsAndRefusesEverythingElse) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The refused cases cover leading zeros in numbers and in numeric pre-release identifiers, empty
  // identifiers, characters other than letters, digits and hyphen, and a trailing space. They also
  // cover a major number one past the 64-bit unsigned maximum, so an overflow is refused rather
  // than wrapped.
  const std::vector<Case> cases = {
      {"0.6.0", true},
      {"10.20.30", true},
      {"1.0.0-alpha.1", true},
      {"1.0.0-x-y-z.--", true},
      {"1.0.0+build.5", true},
      {"1.0.0-rc.1+build.1", true},
      {"1.0.0-0A.is.legal", true},
      {"1.0", false},
      {"1.0.0.0", false},
      {"v1.0.0", false},
      {"01.0.0", false},
      {"1.00.0", false},
      {"1.0.0-01", false},
      {"1.0.0-", false},
      {"1.0.0-a..b", false},
      {"1.0.0+", false},
      {"1.0.0-a_b", false},
      {"1.0.0 ", false},
      {"", false},
      {"18446744073709551616.0.0", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_version(c.text).has_value(), c.valid) << c.text;
}

TEST(Version, OrdersByPrecedence) {
  // Each one comes before the next.
  const std::vector<std::string> ascending = {
      "0.5.9",       "0.6.0-rc.1",    "0.6.0",
      "0.6.1",       "0.9.0",         "0.10.0",
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
      "1.0.0-rc.1",  "1.0.0",         "2.0.0",
  };
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    const auto a = parse_version(ascending[i]);
    const auto b = parse_version(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    // Both directions are checked, so each adjacent pair shows less one way and greater the other.
    EXPECT_EQ(compare(*a, *b), std::strong_ordering::less)
        << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare(*b, *a), std::strong_ordering::greater)
        << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(Version, BuildMetadataDoesNotOrder) {
  // Build metadata is ignored whether the other side has none or only different build metadata.
  EXPECT_EQ(compare(*parse_version("0.6.0+linux.2"), *parse_version("0.6.0")),
            std::strong_ordering::equal);
  EXPECT_EQ(compare(*parse_version("1.0.0-rc.1+a"), *parse_version("1.0.0-rc.1+b")),
            std::strong_ordering::equal);
}

}  // namespace
}  // namespace quillow_desktop::updates
