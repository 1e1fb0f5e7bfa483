// Folding, query terms, the match a hit shows, and snippets.

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "message_search/fold.hpp"
#include "message_search/snippet.hpp"
#include "text/utf8.hpp"

namespace quillow_server::message_search {
namespace {

using fold::MatchRange;
using fold::Query;

// Each case checks both the folded text and, through utf8::count, that folding keeps the number of
// characters, so a character position in the folded text names the same character in the original
// even where the byte length changes, as it does for Ⱥ.
TEST(Fold, MapsEachCharacterToOne) {
  struct Case {
    std::string text;
    std::string folded;
  };
  const std::vector<Case> cases = {
      {"İSTANBUL ıI", "istanbul ii"},
      {"İstanbul", "istanbul"},
      {"STRASSE", "strasse"},
      {"Straße", "straße"},  // the sharp s is not expanded
      {"ẞ", "ß"},            // capital sharp s
      {"ΣΑΣ", "σασ"},        // no final-sigma context rule
      {"ÀÉÎ Ø", "àéî ø"},
      {"Ⱥ", "ⱥ"},  // two bytes in, three bytes out
      {"K", "k"},  // Kelvin sign
      {"ǅ", "ǆ"},  // title-case digraph
      {"Abc 123 ✓ 😀", "abc 123 ✓ 😀"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fold::fold(c.text), c.folded) << c.text;
    EXPECT_EQ(text::utf8::count(fold::fold(c.text)), text::utf8::count(c.text)) << c.text;
  }
  // "STRASSE" folds to "strasse" and "Straße" to "straße"; the second does not occur in the first,
  // so find returns npos rather than 0 and the two spellings never match each other.
  EXPECT_NE(fold::fold("STRASSE").find(fold::fold("Straße")), 0u);
}

// Long ASCII runs are lowercased in bulk, around the characters that are not.
TEST(Fold, LongAsciiRunsAroundOtherCharacters) {
  const std::string upper = "THE QUICK BROWN FOX JUMPS OVER @[`{ 0123456789 ";
  const std::string lower = "the quick brown fox jumps over @[`{ 0123456789 ";
  // The punctuation "@[`{" sits just outside the A–Z and a–z ranges, so a bulk step that
  // lowercased too wide a range would change it; the lone 0xFF byte must pass through unchanged
  // between two runs.
  EXPECT_EQ(fold::fold(upper + "\xC3\x89" + upper + "\xFF" + upper + "\xC4\xB0"),
            lower + "\xC3\xA9" + lower + "\xFF" + lower + "i");
  // Runs of 0 to 39 letters before a multi-byte character put the change from the bulk path to the
  // per-character path after runs both shorter and longer than any bulk step, at each length.
  for (std::size_t size = 0; size < 40; ++size)
    EXPECT_EQ(fold::fold(std::string(size, 'Q') + "\xC3\x89"), std::string(size, 'q') + "\xC3\xA9");
}

// Compares every code point with ICU's u_strToLower in the root locale, keeping only the first
// code point of the result: since fold maps one character to one, a lowercase mapping longer than
// one character is expected to give only its first character.
TEST(Fold, EqualsTheFirstCharacterOfTheFullLowercaseMapping) {
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    // Surrogate code points are not scalar values and cannot be written as UTF-8, so they are
    // skipped.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    UChar in[2];
    int32_t in_length = 0;
    U16_APPEND_UNSAFE(in, in_length, c);
    // Eight UTF-16 units leave room for a lowercase mapping of more than one character; only the
    // first code point is read.
    UChar out[8];
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale name selects the root rules, so no Turkish or Lithuanian special casing
    // applies.
    u_strToLower(out, 8, in, in_length, "", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    UChar32 first;
    // U16_GET_UNSAFE joins a surrogate pair when the result starts with one, so supplementary
    // characters compare as whole code points.
    U16_GET_UNSAFE(out, 0, first);
    if (c == 0x130 || c == 0x131) first = 'i';

    std::string text;
    text::utf8::append(text, static_cast<char32_t>(c));
    std::string expected;
    text::utf8::append(expected, static_cast<char32_t>(first));
    ASSERT_EQ(fold::fold(text), expected) << "U+" << std::hex << c;
  }
}

// The trailing 0xC3 starts a sequence that never finishes; it and the 0xFF byte are copied as they
// are while the ASCII letters around them still fold.
TEST(Fold, PassesMalformedBytesThrough) {
  EXPECT_EQ(fold::fold("A\xFF"
                       "B\xC3"),
            "a\xFF"
            "b\xC3");
}

// Terms are folded, split at any Unicode White_Space character, including the ideographic space,
// no-break space, line separator, NEL and narrow no-break space, and repeated terms are kept;
// blank or empty text gives no terms.
TEST(QueryTerms, SplitAtWhiteSpace) {
  struct Case {
    std::string text;
    std::vector<std::string> terms;
  };
  const std::vector<Case> cases = {
      {"  Foo\tbar  foo ", {"foo", "bar", "foo"}},
      {"   ", {}},
      {"", {}},
      {"a\u3000b\u00A0c\u2028d\u0085e\u202Ff", {"a", "b", "c", "d", "e", "f"}},
      {"a\u200Bb", {"a\u200Bb"}},  // a zero-width space is not White_Space
      {"İSTANBUL", {"istanbul"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Query(c.text).terms, c.terms) << c.text;
}

// first_match returns the character range [start, end) of the leftmost occurrence of any term in
// already-folded text, and at equal starts the term listed first wins: "ab a" on "abc" gives
// {0,2}, "a ab" gives {0,1}; no occurrence gives nullopt. In "éa b" the 'b' is byte 4 but
// character 3.
TEST(QueryFirstMatch, LeftmostWinsAndTiesGoToTheEarlierTerm) {
  struct Case {
    std::string query;
    std::string folded;
    std::optional<MatchRange> range;
  };
  const std::vector<Case> cases = {
      {"b a", "abc", MatchRange{0, 1}},
      {"ab a", "abc", MatchRange{0, 2}},
      {"a ab", "abc", MatchRange{0, 1}},
      {"c", "abc", MatchRange{2, 3}},
      {"x y", "abc", std::nullopt},
      {"b", "éa b", MatchRange{3, 4}},  // positions count characters
      {"ü", "ß ü", MatchRange{2, 3}},
      {"z cd", "abcd z", MatchRange{2, 4}},
      {"ab", "xxab ab", MatchRange{2, 4}},  // the leftmost occurrence
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Query(c.query).first_match(c.folded), c.range) << c.query << " in " << c.folded;
  }
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out.append(piece);
  return out;
}

// "0123456789" repeated, for texts whose characters are their positions.
std::string digits(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(static_cast<char>('0' + i % 10));
  return out;
}

// The match is characters 100–104 of 200; before keeps characters 40–99 with a leading ellipsis
// because the text was cut, and after keeps 105–164 with a trailing ellipsis because 35 characters
// remain.
TEST(Snippet, CutsSixtyCharactersOfContext) {
  const std::string word = digits(200);
  const auto s = snippet::snippet(word, {100, 105});
  EXPECT_EQ(s.before, "…" + word.substr(40, 60));
  EXPECT_EQ(s.match, word.substr(100, 5));
  EXPECT_EQ(s.after, word.substr(105, 60) + "…");
}

// Exactly sixty characters before the match are kept whole; with sixty-one the first is dropped
// and the ellipsis marks the cut.
TEST(Snippet, EllipsisFromTheSixtyFirstCharacter) {
  const std::string at60 = repeat("x", 60) + "MATCH" + repeat("y", 10);
  auto s = snippet::snippet(at60, {60, 65});
  EXPECT_EQ(s.before, repeat("x", 60));
  EXPECT_EQ(s.after, repeat("y", 10));

  const std::string at61 = repeat("x", 61) + "MATCH";
  s = snippet::snippet(at61, {61, 66});
  EXPECT_EQ(s.before, "…" + repeat("x", 60));
  EXPECT_EQ(s.after, "");

  // Sixty characters after the match reach the end: no ellipsis; sixty-one do.
  s = snippet::snippet("M" + repeat("y", 60), {0, 1});
  EXPECT_EQ(s.after, repeat("y", 60));
  s = snippet::snippet("M" + repeat("y", 61), {0, 1});
  EXPECT_EQ(s.after, repeat("y", 60) + "…");
}

// The match starts at character 79; the sixty characters before it are 31 a's, " one two " and 20
// b's, and the cut at the leftmost space drops the a's. After, the window holds a space, 20 c's, "
// three four " and 27 d's, and the cut at its rightmost space drops the d's.
TEST(Snippet, CutsAtWordBoundaries) {
  // Leftmost white space in the window before, rightmost in the window after.
  const std::string text = repeat("a", 50) + " one two " + repeat("b", 20) + "MATCH " +
                           repeat("c", 20) + " three four " + repeat("d", 50);
  const std::size_t s = 50 + 9 + 20;
  const auto cut = snippet::snippet(text, {s, s + 5});
  EXPECT_EQ(cut.before, "…one two " + repeat("b", 20));
  EXPECT_EQ(cut.match, "MATCH");
  EXPECT_EQ(cut.after, " " + repeat("c", 20) + " three four…");
}

// The only white space in each window is the one touching the match, so cutting there leaves
// nothing on either side but the ellipsis.
TEST(Snippet, WhiteSpaceNextToTheMatch) {
  const std::string text = repeat("a", 70) + " MATCH " + repeat("b", 70);
  const auto cut = snippet::snippet(text, {71, 76});
  EXPECT_EQ(cut.before, "…");
  EXPECT_EQ(cut.after, "…");
}

// Tab, newline, space and no-break space each become one space; the outer ends of before and after
// are trimmed, but the sides touching the match keep theirs. Range {11,16} covers "MA\tCH" after
// three leading blanks and "one\ttwo\n".
TEST(Snippet, WritesWhiteSpaceAsSpacesAndTrimsTheOuterEnds) {
  const auto cut = snippet::snippet("\n\t one\ttwo\nMA\tCH x\u00A0y \n", {11, 16});
  EXPECT_EQ(cut.before, "one two ");
  EXPECT_EQ(cut.match, "MA CH");
  EXPECT_EQ(cut.after, " x y");

  // Context made only of white space trims to empty strings.
  const auto blank = snippet::snippet(" \n\tM\t \n", {3, 4});
  EXPECT_EQ(blank.before, "");
  EXPECT_EQ(blank.after, "");
}

// Each é is two bytes yet counts once; the match shows İ unfolded, so the snippet is cut from the
// original text. After holds "x" and 59 ü's, sixty characters, and the ellipsis because ten
// remain.
TEST(Snippet, CountsCharactersNotBytes) {
  const std::string text = repeat("é", 70) + "İx" + repeat("ü", 70);
  const auto cut = snippet::snippet(text, {70, 71});
  EXPECT_EQ(cut.before, "…" + repeat("é", 60));
  EXPECT_EQ(cut.match, "İ");
  EXPECT_EQ(cut.after, "x" + repeat("ü", 59) + "…");
}

// Both ends of the range lie past the five characters, so both clamp to 5: the whole text becomes
// before, with no ellipsis since nothing was cut.
TEST(Snippet, ClampsTheRange) {
  const auto cut = snippet::snippet("short", {10, 20});
  EXPECT_EQ(cut.before, "short");
  EXPECT_EQ(cut.match, "");
  EXPECT_EQ(cut.after, "");
}

}  // namespace
}  // namespace quillow_server::message_search
