#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/writer.hpp"

namespace quillow_server::json {
namespace {

struct SyntaxCase {
  std::string input;
  std::string text;
};

class SyntaxErrors : public testing::TestWithParam<SyntaxCase> {};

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
  Reader r(objects);
  auto s = r.skip_value();
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message, "recursion limit exceeded");
}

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
    EXPECT_EQ(v->kind(), c.expected.kind()) << c.input;
    EXPECT_EQ(*v, c.expected) << c.input;
  }
  auto minus_zero = parse("-0");
  ASSERT_TRUE(minus_zero->is_float());
  EXPECT_TRUE(std::signbit(minus_zero->as_float()));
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

TEST(Reader, RepeatedMemberKeepsFirstPlaceAndLastValue) {
  auto v = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(to_compact(*v), R"({"a":3,"b":2})");
}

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
    EXPECT_EQ(i.error().kind, ErrorKind::data);
  }
}

}  // namespace
}  // namespace quillow_server::json
