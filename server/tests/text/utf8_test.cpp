// The one UTF-8 toolkit: the checks that every reader of outside text
// relies on, and the lossy conversion of raw bytes.

#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillow_server::text::utf8 {
namespace {

TEST(Utf8, IsValidRefusesEveryIllFormedSequence) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain ascii that is longer than sixteen bytes", true},
      {"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF", true},
      {std::string(20, 'a') + "\xFF", false},  // past the 16-byte ASCII steps
      {"\xC0\xAF", false},                     // overlong
      {"\xE0\x80\xAF", false},                 // overlong, three bytes
      {"\xED\xA0\x80", false},                 // a surrogate
      {"\xF4\x90\x80\x80", false},             // above U+10FFFF
      {"\xE2\x82", false},                     // cut off at the end
      {"\x80", false},                         // a lone continuation byte
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_valid(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
}

// Short texts are answered by word-wide checks and long ones by 64-byte
// steps: one bad or multi-byte sequence at every place of every length.
TEST(Utf8, IsValidFindsABadByteAtEveryPlace) {
  for (std::size_t size = 1; size <= 140; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      std::string bytes(size, 'a');
      bytes[at] = '\xFF';
      ASSERT_FALSE(is_valid(bytes)) << size << " " << at;
      bytes[at] = '\xC3';
      bytes.insert(at + 1, 1, '\xA9');
      ASSERT_TRUE(is_valid(bytes)) << size << " " << at;
      bytes.erase(at + 1, 1);  // a lead byte without its continuation
      ASSERT_FALSE(is_valid(bytes)) << size << " " << at;
    }
    ASSERT_TRUE(is_valid(std::string(size, 'a')));
  }
}

TEST(Utf8, CountAndDecodeAgreeOnMalformedBytes) {
  const std::string text = "a\xFF\xC3\xA9\xE2\x82";
  EXPECT_EQ(count(text), 5u);  // a, the bad byte, é, and each byte of the cut-off sequence
  const Decoded bad = decode(text, 1);
  EXPECT_FALSE(bad.valid);
  EXPECT_EQ(bad.length, 1u);
  const Decoded e = decode(text, 2);
  EXPECT_TRUE(e.valid);
  EXPECT_EQ(e.c, U'\u00e9');
}

TEST(Utf8, LossyReplacesEachMaximalBadSequence) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"a\xFF"
       "b",
       "a\uFFFDb"},
      {"\xE2\x82"
       "A",
       "\uFFFDA"},  // a cut-off sequence is one replacement
      {"\xF0\x9F\x98"
       "\xF0\x9F\x98\x80",
       "\uFFFD😀"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate: each byte alone
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // an overlong form
      {"é\x80", "é\uFFFD"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lossy(c.bytes), c.text);
}

}  // namespace
}  // namespace quillow_server::text::utf8
