// Randomized checks: values written and read back come out the same in both
// forms, and mangled documents never crash the reader or make it read past
// its buffer (the sanitizer build watches for that).

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace quillow_server::json {
namespace {

// Produces random Values from a seeded mt19937_64, so a given seed yields the same sequence of
// values on every run.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  Value value(int depth) {
    // Up to depth 4 all eight cases can be drawn; from depth 5 on only cases 0 to 5, none of them
    // a container, so no array or object sits deeper than depth 4.
    switch (pick(depth > 4 ? 6 : 8)) {
      case 0:
        return Value();
      case 1:
        return Value(pick(2) == 0);
      case 2:
        // A shift of 0 to 63 bits spreads the values over every magnitude; a shift of 63 leaves
        // only 0 or 1.
        return Value(static_cast<std::uint64_t>(rng_() >> pick(64)));
      case 3:
        // The shift of 1 to 63 keeps the drawn number at most 2^63 - 1, so -1 minus it runs from
        // -1 down to exactly INT64_MIN without overflow and is always negative.
        return Value(-1 - static_cast<std::int64_t>(rng_() >> (1 + pick(63))));
      case 4:
        return Value(finite_double());
      case 5:
        return Value(text());
      case 6: {
        Array a;
        for (int i = pick(5); i > 0; --i)
          a.push_back(value(depth + 1));
        return Value(std::move(a));
      }
      default: {
        Object o;
        for (int i = pick(6); i > 0; --i)
          o.insert_or_assign(text(), value(depth + 1));
        return Value(std::move(o));
      }
    }
  }

  // n must be positive; the result lies in 0 to n - 1.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  std::uint64_t raw() { return rng_(); }

 private:
  // Any bit pattern is tried, reaching subnormals, negative zero and extreme exponents; NaN and
  // infinities are drawn again, since the writer writes them as null and they would not read back
  // equal.
  double finite_double() {
    for (;;) {
      const double d = std::bit_cast<double>(rng_());
      if (std::isfinite(d)) return d;
    }
  }

  std::string text() {
    static const char* const kPieces[] = {"a",
                                          "Z",
                                          "\"",
                                          "\\",
                                          "/",
                                          "\t",
                                          "\n",
                                          "\x01",
                                          "\x1f",
                                          "\x7f",
                                          "\xc3\xa9",
                                          "\xe2\x82\xac",
                                          "\xf0\x9f\x98\x80",
                                          " ",
                                          "{",
                                          "]"};
    std::string s;
    // Zero to seven pieces, so empty names and strings occur; pick(16) matches the sixteen entries
    // of kPieces.
    for (int i = pick(8); i > 0; --i)
      s += kPieces[pick(16)];
    return s;
  }

  std::mt19937_64 rng_;
};

TEST(RoundTrip, WrittenValuesReadBackEqual) {
  Generator gen(20261214);
  for (int i = 0; i < 2000; ++i) {
    const Value v = gen.value(0);
    for (const std::string& text : {to_compact(v), to_pretty(v)}) {
      auto back = parse(text);
      ASSERT_TRUE(back.has_value()) << text << "\n" << back.error().text();
      ASSERT_EQ(*back, v) << text;
      // Beyond equal values, rewriting what was read must give the same compact text byte for
      // byte.
      ASSERT_EQ(to_compact(*back), to_compact(v));
      // Skipping the value must succeed on the same text, and finish must succeed afterwards.
      Reader r(text);
      ASSERT_TRUE(r.skip_value().has_value()) << text;
      ASSERT_TRUE(r.finish().has_value());
    }
  }
}

// A value held as its compact text is written, in either form and at any
// depth of an enclosing value, as the value itself is: names and strings
// full of brackets, commas, colons, quotes and backslashes included.
TEST(RoundTrip, CompactTextIsWrittenAsItsValue) {
  Generator gen(20261215);
  for (int i = 0; i < 2000; ++i) {
    const Value v = gen.value(0);
    const std::string compact = to_compact(v);
    for (const auto style : {Writer::Style::compact, Writer::Style::pretty}) {
      std::string expected;
      std::string got;
      Writer want(expected, style);
      Writer have(got, style);
      // Both writers get the same calls except that have receives the compact text where want
      // receives v, once as a member two levels in and once as an element one level in.
      want.begin_array();
      have.begin_array();
      want.begin_object();
      have.begin_object();
      want.key("held");
      have.key("held");
      want.value(v);
      have.compact_text(compact);
      want.end_object();
      have.end_object();
      want.value(v);
      have.compact_text(compact);
      want.end_array();
      have.end_array();
      ASSERT_EQ(got, expected) << compact;
    }
  }
}

TEST(RoundTrip, MangledDocumentsFailCleanly) {
  Generator gen(7);
  // sizeof kBytes - 1 leaves the terminating NUL out of the draw.
  static constexpr char kBytes[] = "{}[]\",:\\u0e-+. \ntrfaln9\x01\xff";
  static constexpr Field fields[] = {{"a"}, {"b", Presence::optional}};
  static constexpr RecordShape shape{.name = "R", .fields = fields, .array_form = true};
  for (int i = 0; i < 3000; ++i) {
    std::string text = to_compact(gen.value(0));
    // One to four mutations; the loop stops once the text is empty, since the index below is a
    // remainder by its size.
    for (int m = gen.pick(4) + 1; m > 0 && !text.empty(); --m) {
      const auto at = static_cast<std::size_t>(gen.raw() % text.size());
      switch (gen.pick(3)) {
        case 0:
          text[at] = kBytes[gen.pick(sizeof kBytes - 1)];
          break;
        case 1:
          text.erase(at, 1);
          break;
        default:
          text.resize(at);
      }
    }
    // Copy into an exact-size buffer so a read past the end is caught.
    const std::string exact(text);
    // A mutation can leave valid JSON, so both outcomes are accepted here.
    auto parsed = parse(exact);
    if (parsed) {
      // Whatever still parses must survive a compact round trip.
      EXPECT_EQ(parse(to_compact(*parsed)).value(), *parsed);
    }
    Reader skipper(exact);
    (void)skipper.skip_value();
    auto rec = read_document(exact, [&](TextSource& s) {
      return s.read_record(shape, [](auto& m, std::size_t) { return status(m.read_value()); });
    });
    if (!rec) {
      // Any failure of the record read must carry a message and a position.
      EXPECT_FALSE(rec.error().message.empty());
      EXPECT_TRUE(rec.error().position.has_value());
    }
  }
}

}  // namespace
}  // namespace quillow_server::json
