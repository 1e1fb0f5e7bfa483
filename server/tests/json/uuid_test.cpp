/*
 * Checks Uuid parsing and generation. Six spellings of one identifier, in lower and upper case,
 * hyphenated, plain, braced and with a urn:uuid prefix, must all print back as the same lowercase
 * hyphenated form. Malformed inputs must fail with one exact message each, always starting with a
 * fixed prefix, and random version 4 values must carry the version and variant digits and not
 * repeat.
 */
#include "json/uuid.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quillow_server::json {
namespace {

TEST(Uuid, FourFormsBothCases) {
  const std::string canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  const char* forms[] = {
      "67e55044-10b1-426f-9247-bb680e5fe0c8",
      "67E55044-10B1-426F-9247-BB680E5FE0C8",
      "67e5504410b1426f9247bb680e5fe0c8",
      "{67E55044-10B1-426F-9247-BB680E5FE0C8}",
      "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
      "URN:UUID:67e55044-10b1-426f-9247-BB680E5FE0C8",
  };
  for (const char* f : forms) {
    auto u = Uuid::parse(f);
    ASSERT_TRUE(u.has_value()) << f << ": " << u.error();
    EXPECT_EQ(u->to_string(), canonical) << f;
  }
}

TEST(Uuid, Faults) {
  struct Case {
    const char* input;
    const char* reason;
  };
  // Positions count from 1 over the whole input, braces included: in the braced case the g is the
  // 37th character. Groups count from 0, and for "zz" the bad character is reported rather than
  // the length.
  const Case cases[] = {
      {"67e5504410b1426f9247bb680e5fe0c", "invalid length: found 31"},
      {"67e5504410b1426f9247bb680e5fe0c8a1b", "invalid length: found 35"},
      {"", "invalid length: found 0"},
      {"67e5504-410b1-426f-9247-bb680e5fe0c8",
       "invalid group length in group 0: expected 8, found 7"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c",
       "invalid group length in group 4: expected 12, found 11"},
      {"67e55044-10b1-426f9-247-bb680e5fe0c8",
       "invalid group length in group 2: expected 4, found 5"},
      {"67e55044-10b1-426f-9247", "invalid group count: expected 5, found 4"},
      {"zz", "invalid character: found `z` at 1"},
      {"67e55044-10b1-426f-9247-bb680e5fe0cX", "invalid character: found `X` at 36"},
      {"{67e55044-10b1-426f-9247-bb680e5fe0cg}", "invalid character: found `g` at 37"},
      {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c",
       "invalid group length in group 4: expected 12, found 11"},
      {"67e55044-10b1-426f-9247-bb680e5f\xc3\xa9", "invalid character: found `\xc3\xa9` at 33"},
      // A byte that starts no well-formed character is named alone.
      {"67e55044-10b1-426f-9247-bb680e5f\xc3(", "invalid character: found `\xc3` at 33"},
  };
  for (const auto& c : cases) {
    auto u = Uuid::parse(c.input);
    ASSERT_FALSE(u.has_value()) << c.input;
    EXPECT_EQ(u.error(), std::string("UUID parsing failed: ") + c.reason) << c.input;
  }
}

TEST(Uuid, RandomV4HasVersionAndVariant) {
  std::set<std::string> seen;
  for (int i = 0; i < 32; ++i) {
    const std::string s = Uuid::random_v4().to_string();
    ASSERT_EQ(s.size(), 36u);
    // Index 14 opens the third group, the version digit; index 19 opens the fourth, whose first
    // digit 8, 9, a or b marks the standard variant.
    EXPECT_EQ(s[14], '4');
    EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos);
    seen.insert(s);
  }
  // Thirty-two distinct strings: no draw repeated.
  EXPECT_EQ(seen.size(), 32u);
}

}  // namespace
}  // namespace quillow_server::json
