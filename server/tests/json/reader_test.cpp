/*
 * Checks the JSON reader from several sides: exact syntax error texts with line and column, number
 * kinds and string decoding through `parse`, the depth budget, and the pull interface
 * (begin_object, next_member, skip_value, typed reads). The central harness,
 * `expect_pulled_as_parsed`, reads one text three ways: `parse`, a pull reading that rebuilds a
 * Value, and a pull reading or whole skip that drops members named "k". All of them must agree on
 * the value or on the error text. Fixed cases and generated, half-damaged documents from
 * `Documents` both feed that harness.
 */
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "json/writer.hpp"
#include "testing/random_text.hpp"

namespace quillow_server::json {
namespace {

// One malformed input and the full error text, position included, that `parse` must return for it.
struct SyntaxCase {
  std::string input;
  std::string text;
};

// Parameterised over SyntaxCase so each bad input is reported as its own test instance.
class SyntaxErrors : public testing::TestWithParam<SyntaxCase> {};

// The whole rendered text is compared, so a change in wording or in the line/column count fails
// here. A bad byte is reported at its 1-based column (in `{"a" 1}` the `1` is byte 6). At EOF the
// column is the count of bytes read: 0 for the empty input, 3 for three spaces.
TEST_P(SyntaxErrors, TextAndPosition) {
  auto v = parse(GetParam().input);
  ASSERT_FALSE(v.has_value()) << GetParam().input;
  EXPECT_EQ(v.error().text(), GetParam().text) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Reader, SyntaxErrors,
    testing::Values(
        SyntaxCase{"", "EOF while parsing a value at line 1 column 0"},
        SyntaxCase{"   ", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"[", "EOF while parsing a list at line 1 column 1"},
        SyntaxCase{"[1", "EOF while parsing a list at line 1 column 2"},
        SyntaxCase{"[1,", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"{", "EOF while parsing an object at line 1 column 1"},
        SyntaxCase{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        SyntaxCase{"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        SyntaxCase{"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        SyntaxCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        SyntaxCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        SyntaxCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        SyntaxCase{"nul", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"nulx", "expected ident at line 1 column 4"},
        SyntaxCase{"tru", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"fals", "EOF while parsing a value at line 1 column 4"},
        SyntaxCase{"x", "expected value at line 1 column 1"},
        SyntaxCase{"[1,]", "trailing comma at line 1 column 4"},
        SyntaxCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        SyntaxCase{"{1:2}", "key must be a string at line 1 column 2"},
        SyntaxCase{"{,}", "key must be a string at line 1 column 2"},
        SyntaxCase{"1 2", "trailing characters at line 1 column 3"},
        SyntaxCase{"{} x", "trailing characters at line 1 column 4"},
        SyntaxCase{"\"\\x\"", "invalid escape at line 1 column 3"},
        SyntaxCase{"01", "invalid number at line 1 column 2"},
        SyntaxCase{"-", "EOF while parsing a value at line 1 column 1"},
        SyntaxCase{"-a", "invalid number at line 1 column 2"},
        SyntaxCase{"1.", "EOF while parsing a value at line 1 column 2"},
        SyntaxCase{"1.a", "invalid number at line 1 column 3"},
        SyntaxCase{"1e", "EOF while parsing a value at line 1 column 2"},
        SyntaxCase{"1e+x", "invalid number at line 1 column 4"},
        SyntaxCase{"1e400", "number out of range at line 1 column 5"},
        SyntaxCase{"-1.5e999", "number out of range at line 1 column 8"},
        SyntaxCase{"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        SyntaxCase{"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        SyntaxCase{"\"\\ud800\\u0041\"",
                   "lone leading surrogate in hex escape at line 1 column 13"},
        SyntaxCase{"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        SyntaxCase{"\"\\u12x4\"", "invalid escape at line 1 column 6"},
        SyntaxCase{"\"a\x01\"",
                   "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                   "column 3"},
        SyntaxCase{"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        SyntaxCase{"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
        SyntaxCase{"[\n  1,\n  x\n]", "expected value at line 3 column 3"},
        SyntaxCase{"{\n  \"a\": 1\n  \"b\": 2\n}", "expected `,` or `}` at line 3 column 3"},
        SyntaxCase{"{\"a\":1}\n\n  z", "trailing characters at line 3 column 3"}));

// Decimals of up to 15 digits without exponent take a short way to their
// double: it must be the double the general reading gives.
TEST(Reader, ShortDecimalsReadAsTheGeneralReadingDoes) {
  // A fixed seed makes any failing text reproducible. The whole part keeps a random prefix of up
  // to nine digits. The fraction gets up to seven digits plus zero to three leading zeros, so
  // digit counts fall on both sides of 15.
  std::mt19937_64 rng(20261215);
  for (int i = 0; i < 50000; ++i) {
    const std::string whole = std::to_string(rng() % 1000000000u);
    std::string fraction = std::to_string(rng() % 10000000u);
    fraction.insert(0, rng() % 4, '0');
    const std::string text =
        (rng() % 2 == 0 ? "-" : "") + whole.substr(0, 1 + rng() % whole.size()) + "." + fraction;
    auto v = parse(text);
    ASSERT_TRUE(v.has_value()) << text;
    double expected = 0;
    // std::from_chars gives the correctly rounded double, which is the reference the reader must
    // match.
    std::from_chars(text.data(), text.data() + text.size(), expected);
    ASSERT_TRUE(v->is_float()) << text;
    // Compared as bit patterns so that, for a text like "-0.0", a result of 0.0 against -0.0
    // counts as a mismatch, which == on doubles would accept.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(v->as_float()), std::bit_cast<std::uint64_t>(expected))
        << text;
  }
}

// Each opening bracket counts against the depth budget: 127 nested arrays parse, and the 128th `[`
// fails at column 128, its own byte.
TEST(Reader, RecursionLimitAllows127LevelsAndFailsAtThe128th) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok).has_value());
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  auto v = parse(deep);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().text(), "recursion limit exceeded at line 1 column 128");
  // Objects count the same way, and skipping obeys the same budget.
  std::string objects;
  for (int i = 0; i < 128; ++i)
    objects += "{\"a\":";
  // Only opening bytes are given, with no closers. The failure must therefore come from the budget
  // at the 128th `{` before any EOF is seen.
  Reader r(objects);
  auto s = r.skip_value();
  ASSERT_FALSE(s.has_value());
  // Compares `message` alone, without the position suffix that `text()` adds.
  EXPECT_EQ(s.error().message, "recursion limit exceeded");
}

// Integers that fit stay unsigned when non-negative and signed when negative. One past either
// range becomes a double rather than an error (2^64 and -2^63-1). Any fraction or exponent makes a
// float, even `1e2`, and underflow such as `1e-400` gives 0.0 instead of failing.
TEST(Reader, NumbersKeepTheirKind) {
  struct Case {
    const char* input;
    Value expected;
  };
  const Case cases[] = {
      {"0", Value(std::uint64_t{0})},
      {"42", Value(std::uint64_t{42})},
      {"-42", Value(std::int64_t{-42})},
      {"18446744073709551615", Value(std::numeric_limits<std::uint64_t>::max())},
      {"18446744073709551616", Value(18446744073709551616.0)},
      {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
      {"-9223372036854775809", Value(-9223372036854775809.0)},
      {"1.50", Value(1.5)},
      {"1e2", Value(100.0)},
      {"1E+2", Value(100.0)},
      {"-2.5e-3", Value(-0.0025)},
      {"1e-400", Value(0.0)},
  };
  for (const auto& c : cases) {
    auto v = parse(c.input);
    ASSERT_TRUE(v.has_value()) << c.input;
    // The kind is checked apart from equality, so the test pins the kind chosen and not only the
    // number.
    EXPECT_EQ(v->kind(), c.expected.kind()) << c.input;
    EXPECT_EQ(*v, c.expected) << c.input;
  }
  // `-0` has no fraction yet reads as a float, so the sign is kept; signbit confirms it.
  auto minus_zero = parse("-0");
  ASSERT_TRUE(minus_zero->is_float());
  EXPECT_TRUE(std::signbit(minus_zero->as_float()));
  // 5e-324 is the smallest subnormal double; the reader must not flush it to zero.
  auto subnormal = parse("5e-324");
  ASSERT_TRUE(subnormal->is_float());
  EXPECT_EQ(subnormal->as_float(), std::numeric_limits<double>::denorm_min());
}

TEST(Reader, StringsAreDecoded) {
  struct Case {
    const char* input;
    std::string expected;
  };
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u20AC")", "\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"\xc3\xa9\"", "\xc3\xa9"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.input);
    ASSERT_TRUE(v.has_value()) << c.input << ": " << v.error().text();
    EXPECT_EQ(v->as_string(), c.expected) << c.input;
  }
}

// The repeated `a` keeps the slot where it first appeared and takes the later value, so it stays
// before `b` and holds 3.
TEST(Reader, RepeatedMemberKeepsFirstPlaceAndLastValue) {
  auto v = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(to_compact(*v), R"({"a":3,"b":2})");
}

// 2000 members are followed by `k5` again, this time with a string. The count stays 2000, slot 5
// holds the new value, and name lookup still finds the last key, so order and index agree after
// the repeat.
TEST(Reader, LargeObjectsStayIndexedAndOrdered) {
  std::string text = "{";
  for (int i = 0; i < 2000; ++i)
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k5\":\"again\"}";
  auto v = parse(text);
  ASSERT_TRUE(v.has_value());
  const Object& o = v->as_object();
  ASSERT_EQ(o.size(), 2000u);
  EXPECT_EQ(o[5].first, "k5");
  EXPECT_EQ(o[5].second, Value("again"));
  EXPECT_EQ(*o.find("k1999"), Value(std::uint64_t{1999}));
}

TEST(Reader, PullReadingAndSkipping) {
  const std::string_view text =
      R"( {"skip": {"x": [1, "two\"", {"y": null}]}, "keep": "v", "n": -3} )";
  Reader r(text);
  ASSERT_TRUE(r.begin_object().has_value());
  auto k1 = r.next_member();
  ASSERT_TRUE(k1.has_value() && k1->has_value());
  EXPECT_EQ(**k1, "skip");
  ASSERT_TRUE(r.skip_value().has_value());
  auto k2 = r.next_member();
  EXPECT_EQ(**k2, "keep");
  EXPECT_EQ(*r.read_string(), "v");
  auto k3 = r.next_member();
  EXPECT_EQ(**k3, "n");
  EXPECT_EQ(*r.read_i64(), -3);
  auto end = r.next_member();
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(end->has_value());
  ASSERT_TRUE(r.end_object().has_value());
  EXPECT_TRUE(r.finish().has_value());
  EXPECT_EQ(r.position(), (Position{1, text.size()}));
}

// A second Reader starts at the byte offset of the inner object, with the depth budget the first
// had left. It must report the same error at the same line and column, so positions count from the
// start of the whole text, not from the offset.
TEST(Reader, ReadingAgainFromAnOffsetKeepsPositions) {
  const std::string_view text = "[1,\n {\"a\": tru}]";
  Reader first(text);
  ASSERT_TRUE(first.begin_array().has_value());
  ASSERT_TRUE(*first.next_element());
  ASSERT_TRUE(first.skip_value().has_value());
  ASSERT_TRUE(*first.next_element());
  ASSERT_EQ(first.peek_byte(), '{');
  const std::size_t start = first.offset();
  auto direct = first.read_value();
  Reader again(text, start, first.depth_left());
  auto repeated = again.read_value();
  ASSERT_FALSE(direct.has_value());
  ASSERT_FALSE(repeated.has_value());
  EXPECT_EQ(repeated.error().text(), "expected ident at line 2 column 11");
  EXPECT_EQ(repeated.error(), direct.error());
}

// skip_value builds no value, yet it must refuse each of these syntax faults with the same text
// and position as the full parse.
TEST(Reader, SkipReportsTheSameSyntaxFaults) {
  const char* inputs[] = {"[1,]", "{\"a\" 1}", "\"a\x01\"", "[1 2]", "tru", "\"\\q\"", "01"};
  for (const char* input : inputs) {
    Reader r(input);
    auto skipped = r.skip_value();
    auto parsed = parse(input);
    ASSERT_FALSE(skipped.has_value()) << input;
    EXPECT_EQ(skipped.error().text(), parsed.error().text()) << input;
  }
}

struct TypedCase {
  std::string input;
  std::string text;
};

// Typed reads describe what they met. Scalars point at their last byte (`"yes"` at column 5,
// `null` at 4). Containers point before their opening byte: column 1 after the one leading space,
// 0 for `{}`. `?` is no value at all, so it gets the syntax error.
TEST(Reader, TypedReadsDescribeWhatWasFound) {
  const TypedCase bools[] = {
      {R"("yes")", R"(invalid type: string "yes", expected a boolean at line 1 column 5)"},
      {"1", "invalid type: integer `1`, expected a boolean at line 1 column 1"},
      {"1.0", "invalid type: floating point `1.0`, expected a boolean at line 1 column 3"},
      {"null", "invalid type: null, expected a boolean at line 1 column 4"},
      {" [true]", "invalid type: sequence, expected a boolean at line 1 column 1"},
      {"{}", "invalid type: map, expected a boolean at line 1 column 0"},
      {"?", "expected value at line 1 column 1"},
  };
  for (const auto& c : bools) {
    Reader r(c.input);
    auto b = r.read_bool();
    ASSERT_FALSE(b.has_value()) << c.input;
    EXPECT_EQ(b.error().text(), c.text);
  }
  // An integer beyond i64 is an invalid value naming that integer. A literal too large even for
  // u64 has already become a double, so it is an invalid type shown in shortest form, `1e+20`.
  const TypedCase ints[] = {
      {"1.5", "invalid type: floating point `1.5`, expected i64 at line 1 column 3"},
      {"9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {"100000000000000000000",
       "invalid type: floating point `1e+20`, expected i64 at line 1 column 21"},
  };
  for (const auto& c : ints) {
    Reader r(c.input);
    auto i = r.read_i64();
    ASSERT_FALSE(i.has_value()) << c.input;
    EXPECT_EQ(i.error().text(), c.text);
    // These texts are well-formed, so each fault is a data error, not a syntax error.
    EXPECT_EQ(i.error().kind, ErrorKind::data);
  }
}

// ---- The pull reader's compact-JSON shortcuts (member names, skipping)
// against the general path that `parse` takes.

// Reads one value through the pull interface (next_member, read_string,
// peek_byte, ...); with `skip_k`, the value of every member named "k" is
// skipped instead of read, and the member left out.
std::expected<Value, Error> pull(Reader& r, bool skip_k) {
  // peek classifies the next value without consuming it, so each typed read below starts at the
  // value's first byte.
  auto next = r.peek();
  if (!next) return std::unexpected(next.error());
  switch (*next) {
    case Reader::Next::null:
      if (auto ok = r.read_null(); !ok) return std::unexpected(ok.error());
      return Value();
    case Reader::Next::boolean: {
      auto b = r.read_bool();
      if (!b) return std::unexpected(b.error());
      return Value(*b);
    }
    case Reader::Next::number:
      return r.read_number();
    case Reader::Next::string: {
      auto s = r.read_string();
      if (!s) return std::unexpected(s.error());
      return Value(std::string(*s));
    }
    case Reader::Next::array: {
      if (auto ok = r.begin_array(); !ok) return std::unexpected(ok.error());
      Array items;
      // next_element gives false at `]`; the loop stops there and end_array consumes the bracket.
      for (;;) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto item = pull(r, skip_k);
        if (!item) return item;
        items.push_back(std::move(*item));
      }
      if (auto ok = r.end_array(); !ok) return std::unexpected(ok.error());
      return Value(std::move(items));
    }
    case Reader::Next::object: {
      if (auto ok = r.begin_object(); !ok) return std::unexpected(ok.error());
      Object members;
      for (;;) {
        auto name = r.next_member();
        if (!name) return std::unexpected(name.error());
        if (!*name) break;
        std::string key(**name);
        // Every member named "k" is skipped and left out entirely, exercising skip_value against
        // the full reading.
        if (skip_k && key == "k") {
          if (auto ok = r.skip_value(); !ok) return std::unexpected(ok.error());
          continue;
        }
        // A member "s" whose value starts with a quote goes through read_string directly; any
        // other value of "s" falls through to pull.
        if (r.peek_byte() == '"' && key == "s") {
          // A string member read straight, as record readers do.
          auto text = r.read_string();
          if (!text) return std::unexpected(text.error());
          members.insert_read(std::move(key), Value(std::string(*text)));
          continue;
        }
        auto item = pull(r, skip_k);
        if (!item) return item;
        members.insert_read(std::move(key), std::move(*item));
      }
      if (auto ok = r.end_object(); !ok) return std::unexpected(ok.error());
      return Value(std::move(members));
    }
  }
  // Reached only if peek yields a kind none of the cases handle; it keeps every path returning a
  // value.
  return Value();
}

std::expected<Value, Error> pull_document(std::string_view text, bool skip_k) {
  Reader r(text);
  auto v = pull(r, skip_k);
  if (!v) return v;
  // finish after the value makes trailing characters an error, as they are for parse.
  if (auto end = r.finish(); !end) return std::unexpected(end.error());
  return v;
}

// `v` without its members named "k", at every depth.
Value without_k(Value v) {
  if (v.is_array()) {
    Array out;
    for (const Value& item : v.as_array())
      out.push_back(without_k(item));
    return Value(std::move(out));
  }
  // Objects drop every member named "k", and kept values are filtered the same way at each depth,
  // matching what the skip_k pull leaves out.
  if (v.is_object()) {
    Object out;
    for (const auto& [name, item] : v.as_object()) {
      if (name != "k") out.insert_read(name, without_k(item));
    }
    return Value(std::move(out));
  }
  return v;
}

// Faults that skipping does not look for: it checks the form of strings and
// numbers, not what they decode to.
bool skipping_passes_over(const Error& e) {
  // A match means the fault concerns decoded content, which skipping does not check, so skipping
  // may accept a text that parse refuses.
  for (std::string_view text :
       {syntax::invalid_unicode, syntax::number_out_of_range, syntax::lone_leading_surrogate,
        syntax::unexpected_end_of_hex_escape}) {
    if (e.message == text) return true;
  }
  return false;
}

// Holds the pull reading of `text` (with and without skipping) and a skip of
// the whole of it to what `parse` gives: the same value or the same error,
// at the same place.
void expect_pulled_as_parsed(const std::string& given) {
  // An exact-size copy, so that reading one byte too far is seen under the
  // address sanitizer (a string has its terminator behind it).
  const auto bytes = std::make_unique<char[]>(given.size());
  std::memcpy(bytes.get(), given.data(), given.size());
  const std::string_view text(bytes.get(), given.size());
  // parse is the reference that every other reading here is held to.
  const auto parsed = parse(text);
  const auto pulled = pull_document(text, false);
  // Success must match first; only then are values or error texts compared.
  ASSERT_EQ(pulled.has_value(), parsed.has_value()) << text;
  if (parsed) {
    ASSERT_EQ(*pulled, *parsed) << text;
  } else {
    ASSERT_EQ(pulled.error().text(), parsed.error().text()) << text;
  }

  // Two skipping readings are checked: the skip_k pull, and a skip of the whole document followed
  // by finish.
  const auto skipping = pull_document(text, true);
  Reader whole(text);
  auto skipped = whole.skip_value();
  if (skipped) skipped = whole.finish();
  if (parsed) {
    ASSERT_TRUE(skipping.has_value()) << text << ": " << skipping.error().text();
    // The skipping pull must give exactly the parsed value with all "k" members removed.
    ASSERT_EQ(*skipping, without_k(*parsed)) << text;
    ASSERT_TRUE(skipped.has_value()) << text << ": " << skipped.error().text();
  } else if (!skipping_passes_over(parsed.error())) {
    ASSERT_FALSE(skipping.has_value()) << text;
    ASSERT_EQ(skipping.error().text(), parsed.error().text()) << text;
    ASSERT_FALSE(skipped.has_value()) << text;
    ASSERT_EQ(skipped.error().text(), parsed.error().text()) << text;
  }
}

// Names here are 1, 8, 9 and 17 bytes long, around the eight-byte steps. Skipped "k" values are
// broken in each way. The last three texts nest 126, 127 and 200 arrays under a "k" member.
TEST(Reader, CompactMembersAndSkipsReadAsParsed) {
  const std::string cases[] = {
      // Names: plain, escaped, beyond ASCII, across the eight-byte steps,
      // spaced, broken.
      R"({"a":1,"b":"x","abcdefgh":2,"abcdefghijklmnopq":3})",
      R"({"a\"b":1,"abcdefghij\"k":2,"abcdefg\\":3})",
      "{\"\xc3\xa9t\xc3\xa9\":1,\"abcdefg\xc3\xa9\":2}",
      "{\"a\xff\":1}",
      "{\"abcdefgh\xff\":1}",
      "{\"a\x01\":1}",
      "{\"a\x7f\":1}",
      R"({"\u00e9":1,"a\u0001":2})",
      R"({ "a" : 1 , "b":2 })",
      R"({"a" :1})",
      R"({"a":1,,"b":2})",
      R"({,"a":1})",
      R"({"a":1,})",
      R"({"a":1 "b":2})",
      R"({"a":1,"b")",
      R"({"a":1,"b)",
      R"({"abcdefghijk)",
      R"({"a"})",
      R"({"s":"plain","s":"w\u00e9\n\"q\""})",
      // Skipped values: nested, escaped, deep, and broken in every way.
      R"({"k":{"x":[1,"two\"",{"y":null}],"z":"\u00e9\ud83d\ude00"},"v":2})",
      R"({"k":[[[]],{},[{}]],"v":[true,false,null,-0.5e+3]})",
      R"({"k": [ 1 , { "a" : "b" } ] , "v":1})",
      R"({"k":"\ud800","v":1})",
      R"({"k":"\ud800\u0041","v":1})",
      R"({"k":1e999,"v":1})",
      "{\"k\":\"\xff\",\"v\":1}",
      R"({"k":"\u12","v":1})",
      R"({"k":"\u12)",
      R"({"k":"\q","v":1})",
      "{\"k\":\"a\tb\",\"v\":1}",
      R"({"k":"abc)",
      R"({"k":"abc\)",
      R"({"k":tru,"v":1})",
      R"({"k":nul)",
      R"({"k":falsey})",
      R"({"k":-,"v":1})",
      R"({"k":01,"v":1})",
      R"({"k":1.,"v":1})",
      R"({"k":1.5e,"v":1})",
      R"({"k":-0.0e-0,"v":1})",
      R"({"k":[1,],"v":1})",
      R"({"k":[1 2],"v":1})",
      R"({"k":{"a" 1},"v":1})",
      R"({"k":{"a":1,},"v":1})",
      R"({"k":{1:2},"v":1})",
      R"({"k":{"a":1]},"v":1})",
      R"({"k":[1}],"v":1})",
      R"({"k":[)",
      R"({"k":)",
      R"({"k":x})",
      R"({"k":{}})",
      R"({"k":[]} x)",
      "{\"k\":" + std::string(126, '[') + std::string(126, ']') + "}",
      "{\"k\":" + std::string(127, '[') + std::string(127, ']') + "}",
      "{\"k\":" + std::string(200, '[') + std::string(200, ']') + "}",
  };
  for (const std::string& text : cases)
    expect_pulled_as_parsed(text);

  // Skipping takes what reading would refuse for its decoded text only.
  auto lone = pull_document(R"({"k":"\ud800","v":1})", true);
  ASSERT_TRUE(lone.has_value());
  EXPECT_EQ(*lone->find("v"), Value(std::uint64_t{1}));
  // The budget counts the levels opened before the skip.
  auto deep = pull_document("{\"k\":" + std::string(127, '[') + std::string(127, ']') + "}", true);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().text(), "recursion limit exceeded at line 1 column 132");
}

// Generated documents, compact for the most part as the files read are, half
// of them damaged.
class Documents : public quillow_testing::RandomText {
 public:
  explicit Documents(unsigned seed) : RandomText(seed, "k") {}

  // The top level is always an object, so "k" members can be skipped. Half the texts go through
  // mutate, giving the mix of valid and invalid inputs the test counts.
  std::string document() {
    std::string out = "{" + ws();
    const std::size_t n = pick(8);
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) out += ws() + "," + ws();
      out += name() + ws() + ":" + ws() + any_value(0);
    }
    out += ws() + "}";
    if (chance(0.5)) mutate(out);
    return out;
  }

 private:
  std::string name() {
    return pick_of({R"("k")", R"("k")", R"("s")", R"("v")", R"("parentUuid")",
                    R"("cache_creation_input_tokens")", R"("a\"b")", R"("\u006b")", "\"\xc3\xa9\"",
                    "\"abcdefg\xff\""});
  }
  // Whitespace is empty 85% of the time, keeping most texts compact.
  std::string ws() override { return chance(0.85) ? "" : pick_of({" ", "\n", "\t ", "\r\n"}); }
  std::string string_value() override {
    // One string in twenty is broken: a bad escape, an invalid byte, a lone surrogate, an unclosed
    // string or a raw tab.
    if (chance(0.05)) return pick_of({R"("x\q")", "\"\xff\"", R"("\ud800")", R"("a)", "\"a\tb\""});
    return pick_of({R"("a")", R"("")", R"("w\u00e9\n\"q\"")", R"("\ud83d\ude00")",
                    "\"caf\xc3\xa9\"", R"("a longer text that runs past sixteen bytes")",
                    R"("\\\/\b\f\r\t")"});
  }
};

// Generation starts from a fixed seed. HasFatalFailure stops the loop at the first failing
// document, so its text is the last one reported.
TEST(Reader, GeneratedAndDamagedDocumentsPullAsParsed) {
  Documents documents(20261214);
  std::size_t read = 0;
  constexpr std::size_t kDocuments = 20'000;
  for (std::size_t i = 0; i < kDocuments; ++i) {
    const std::string text = documents.document();
    expect_pulled_as_parsed(text);
    if (HasFatalFailure()) return;
    if (parse(text)) ++read;
  }
  // Both outcomes are well represented (else the generator tests little).
  EXPECT_GT(read, kDocuments / 5);
  EXPECT_LT(read, kDocuments * 4 / 5);
}

}  // namespace
}  // namespace quillow_server::json
