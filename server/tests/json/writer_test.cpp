#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "json/reader.hpp"

namespace quillow_server::json {
namespace {

TEST(Writer, FloatRules) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.0, "1.0"},
      {0.5, "0.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {1e-6, "1e-6"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {-1.5e-7, "-1.5e-7"},
      {123.456, "123.456"},
      {0.1, "0.1"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(f64_text(c.value), c.text) << c.text;
}

// Decimals of few digits (a drawing's coordinates) take a short way to their
// text: it must be the float rules' text all the same. The reference is the
// shortest round-trip text in plain notation, with ".0" for a whole number.
TEST(Writer, ShortDecimalsFollowTheFloatRules) {
  std::mt19937_64 rng(20261215);
  for (int i = 0; i < 50000; ++i) {
    const int places = static_cast<int>(rng() % 7);
    const int digits = 1 + static_cast<int>(rng() % 16);
    std::uint64_t limit = 1;
    for (int d = 0; d < digits; ++d)
      limit *= 10;
    const std::string text = (rng() % 2 == 0 ? "-" : "") + std::to_string(rng() % limit);
    const std::string decimal =
        places == 0 ? text : text + "e-" + std::to_string(places);  // m / 10^places
    double v = 0;
    std::from_chars(decimal.data(), decimal.data() + decimal.size(), v);
    if (v == 0 || std::fabs(v) < 1e-5 || std::fabs(v) >= 1e16) continue;
    char buf[64];
    std::string expected(buf,
                         std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr);
    if (expected.find('.') == std::string::npos) expected += ".0";
    ASSERT_EQ(f64_text(v), expected) << decimal;
  }
}

TEST(Writer, StringEscapes) {
  std::string out;
  write_string(out, "\t\"\x1f/\xc3\xa9\\\b\f\n\r\x7f");
  EXPECT_EQ(out, "\"\\t\\\"\\u001f/\xc3\xa9\\\\\\b\\f\\n\\r\x7f\"");
}

// Long texts are tested several bytes at a time: a byte that needs an escape
// is found at any position of a text, next to bytes at the edges of the
// escaped ranges (0x1f/0x20, 0x21/0x22/0x23, 0x5b/0x5c/0x5d, 0x7f/0x80/0xff).
TEST(Writer, StringEscapesAtEveryPosition) {
  struct Case {
    char byte;
    const char* written;
  };
  const Case cases[] = {
      {'\0', "\\u0000"}, {'\x1f', "\\u001f"}, {'"', "\\\""},    {'\\', "\\\\"}, {'\n', "\\n"},
      {' ', " "},        {'!', "!"},          {'#', "#"},       {'[', "["},     {']', "]"},
      {'\x7f', "\x7f"},  {'\x80', "\x80"},    {'\xff', "\xff"},
  };
  const std::string filler =
      "ab\x80\xff !#][\x7f"
      "cdefghijklmnopq";
  for (const auto& c : cases) {
    for (std::size_t length = 1; length <= filler.size(); ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text = filler.substr(0, length);
        text[at] = c.byte;
        std::string expected =
            "\"" + filler.substr(0, at) + c.written + filler.substr(at + 1, length - at - 1) + "\"";
        std::string out;
        write_string(out, text);
        EXPECT_EQ(out, expected) << "byte " << int(static_cast<unsigned char>(c.byte)) << " at "
                                 << at << " of " << length;
      }
    }
  }
}

TEST(Writer, CompactAndPrettyForms) {
  auto v = parse(R"({"v":1,"messages":[],"o":{},"a":[1,{"b":null,"c":-2.0}],"s":"x"})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(to_compact(*v), R"({"v":1,"messages":[],"o":{},"a":[1,{"b":null,"c":-2.0}],"s":"x"})");
  EXPECT_EQ(to_pretty(*v),
            "{\n"
            "  \"v\": 1,\n"
            "  \"messages\": [],\n"
            "  \"o\": {},\n"
            "  \"a\": [\n"
            "    1,\n"
            "    {\n"
            "      \"b\": null,\n"
            "      \"c\": -2.0\n"
            "    }\n"
            "  ],\n"
            "  \"s\": \"x\"\n"
            "}");
  EXPECT_EQ(to_pretty(Value(Array{})), "[]");
  EXPECT_EQ(to_compact(Value(1.0)), "1.0");
}

TEST(Writer, StreamingWriterMatchesValueWriting) {
  std::string out;
  Writer w(out, Writer::Style::pretty);
  w.begin_object();
  w.key("v");
  w.i64(1);
  w.key("messages");
  w.begin_array();
  w.end_array();
  w.end_object();
  EXPECT_EQ(out, "{\n  \"v\": 1,\n  \"messages\": []\n}");
}

TEST(Writer, PrettyValueInsideIndentedText) {
  std::string out = "{\n  \"payload\": ";
  Writer w(out, Writer::Style::pretty, 1);
  w.value(*parse(R"({"a":[1]})"));
  out += "\n}";
  EXPECT_EQ(out, "{\n  \"payload\": {\n    \"a\": [\n      1\n    ]\n  }\n}");
}

// A value given as its compact text: the pretty form lays it out as the value
// itself, at the writer's depth; the compact form copies it.
TEST(Writer, CompactTextIsLaidOutAsTheValue) {
  const char* const cases[] = {
      R"({"a":[1,{"b":null,"c":-2.0}],"e":{},"l":[],"s":"x"})",
      R"(["{[,:]}","\"",",\\",":\\\"]",{"k\"}":"v"}])",
      R"([[],[[]],{},[{}],[1.5,2.25]])",
      R"("only a text")",
      R"(12)",
      R"({})",
  };
  for (const char* text : cases) {
    const auto v = parse(text);
    ASSERT_TRUE(v.has_value()) << text;
    ASSERT_EQ(to_compact(*v), text);
    for (const int indent : {0, 1, 3}) {
      std::string expected;
      Writer(expected, Writer::Style::pretty, indent).value(*v);
      std::string got;
      Writer(got, Writer::Style::pretty, indent).compact_text(text);
      EXPECT_EQ(got, expected) << text;
    }
    std::string compact;
    Writer(compact, Writer::Style::compact).compact_text(text);
    EXPECT_EQ(compact, text);
  }
}

// The pretty form of a compact text is counted without building it, to the
// byte, and written from that count the same as the writer lays it out.
TEST(Writer, PrettySizeCountsThePrettyTextToTheByte) {
  const char* const cases[] = {
      R"({"a":[1,{"b":null,"c":-2.0}],"e":{},"l":[],"s":"x"})",
      R"(["{[,:]}","\"",",\\",":\\\"]",{"k\"}":"v"}])",
      R"([[[[[[[[1,2],[3]]]]]]]])",
      R"("only a text")",
      R"({})",
  };
  for (const char* text : cases) {
    std::string expected;
    Writer(expected, Writer::Style::pretty).compact_text(text);
    EXPECT_EQ(pretty_size(text), expected.size()) << text;
    std::string got = "kept:";
    write_pretty_text(got, text, pretty_size(text));
    EXPECT_EQ(got, "kept:" + expected) << text;
  }
}

// Text that is not one compact value (more closing brackets than opening
// ones) is laid out without ever indenting below the writer's level: a level
// that wrapped below zero sized an indent of some 2^64 bytes.
TEST(Writer, UnbalancedCompactTextNeverIndentsBelowItsLevel) {
  const struct {
    const char* text;
    int indent;
    const char* pretty;
  } cases[] = {
      {"]", 0, "\n]"},
      {"1]}", 0, "1\n]\n}"},
      {"[1]]", 0, "[\n  1\n]\n]"},
      {"]", 2, "\n    ]"},
  };
  for (const auto& c : cases) {
    std::string got;
    Writer(got, Writer::Style::pretty, c.indent).compact_text(c.text);
    EXPECT_EQ(got, c.pretty) << c.text;
    if (c.indent == 0) {
      EXPECT_EQ(pretty_size(c.text), std::string(c.pretty).size()) << c.text;
    }
  }
}

// Member names are escaped like any text, first member or later, in both forms.
TEST(Writer, MemberNamesAreEscaped) {
  Object members;
  members.insert_or_assign("plain", Value(1));
  members.insert_or_assign("quo\"te", Value(2));
  members.insert_or_assign("", Value(3));
  members.insert_or_assign("tab\there", Value(4));
  const Value v(std::move(members));
  EXPECT_EQ(to_compact(v), R"({"plain":1,"quo\"te":2,"":3,"tab\there":4})");
  EXPECT_EQ(to_pretty(v),
            "{\n  \"plain\": 1,\n  \"quo\\\"te\": 2,\n  \"\": 3,\n  \"tab\\there\": 4\n}");
  Object first;
  first.insert_or_assign("a\\b", Value(Array{}));
  EXPECT_EQ(to_compact(Value(std::move(first))), R"({"a\\b":[]})");
  // Names on either side of the size put together in one step.
  Object lengths;
  lengths.insert_or_assign(std::string(60, 'm'), Value(1));
  lengths.insert_or_assign(std::string(61, 'n'), Value(2));
  lengths.insert_or_assign(std::string(59, 'o') + "\"", Value(3));
  EXPECT_EQ(to_compact(Value(std::move(lengths))), "{\"" + std::string(60, 'm') + "\":1,\"" +
                                                       std::string(61, 'n') + "\":2,\"" +
                                                       std::string(59, 'o') + "\\\"\":3}");
}

}  // namespace
}  // namespace quillow_server::json
