#pragma once

// The JSON reader: a pull reader straight over a text buffer, and `parse` for
// a whole document.
//
// Texts and positions are those the rest of the system (and the clients that
// show them) expect: every error carries the syntax or data text of
// describe.hpp and the position where it was noticed. Position rules:
//  - an error raised while only looking at a byte (a value that cannot start
//    there, "trailing characters", "key must be a string", "expected `,` or
//    `}`", ...) is placed at that byte;
//  - an error raised after taking bytes ("invalid escape", "expected ident",
//    a value-level error such as "invalid type") is placed at the last byte
//    taken, so an invalid type for a string lands on its closing quote;
//  - "EOF while parsing ..." lands on the last byte of the input.
// Line and column are worked out only when an error is made, so reading
// costs nothing for them.
//
// Numbers: without fraction and exponent, a non-negative number that fits 64
// bits unsigned is an unsigned integer and a negative one that fits 64 bits
// signed a signed integer; everything else (including "-0") is a double,
// correctly rounded; a double beyond its range fails "number out of range".
// Strings must be valid UTF-8 after unescaping ("invalid unicode code point").
//
// Nesting: a reader has a budget of nested arrays and objects (128 by default:
// 127 levels are read, opening the 128th fails "recursion limit exceeded").
//
// A Reader is not thread-safe; the text must outlive it. It never reads past
// the end of the text (the text needs no terminator).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/describe.hpp"
#include "json/error.hpp"
#include "json/names.hpp"
#include "json/value.hpp"

namespace quillow_server::json {

// Reads one JSON document: white space, one value, white space. Anything else
// after the value fails with "trailing characters".
std::expected<Value, Error> parse(std::string_view text);

class Reader {
 public:
  static constexpr std::size_t kDefaultDepth = 128;

  explicit Reader(std::string_view text, std::size_t depth_budget = kDefaultDepth);
  // A reader over `text` that starts at byte `offset` (<= text.size()), as if
  // the bytes before it had been taken: positions count from the start of
  // `text`, so a value taken in once and read again from its offset reports
  // its faults at the same places.
  Reader(std::string_view text, std::size_t offset, std::size_t depth_budget);

  // What the next value is, judged by its first byte.
  enum class Next { null, boolean, number, string, array, object };

  // Skips white space (blank, tab, line feed, carriage return) and tells what
  // the next value is without taking any of it. Fails with "EOF while parsing
  // a value" at the end of the text and "expected value" on a byte that
  // starts no value.
  std::expected<Next, Error> peek();

  // Skips white space and returns the next byte, or nullopt at the end.
  std::optional<char> peek_byte() {
    if (pos_ < size() && !is_blank(begin_[pos_])) return begin_[pos_];
    return peek_byte_after_blanks();
  }

  // ---- Typed reads. Each skips white space first. When the next value is of
  // another kind each fails with `invalid_type(expecting)` (see there).
  std::expected<void, Error> read_null(std::string_view expecting = expect::unit);
  std::expected<bool, Error> read_bool(std::string_view expecting = expect::boolean);
  // Any number: an integer kind or a double (see the number rules above).
  std::expected<Value, Error> read_number(std::string_view expecting = expect::f64);
  // A signed integer. A non-negative integer above the signed maximum fails
  // "invalid value: integer `N`, expected i64"; a double fails with the type
  // error ("invalid type: floating point `1.5`, expected i64").
  std::expected<std::int64_t, Error> read_i64(std::string_view expecting = expect::i64);
  std::expected<std::uint64_t, Error> read_u64(std::string_view expecting = expect::u64);
  // Any number as a double (integers converted).
  std::expected<double, Error> read_f64(std::string_view expecting = expect::f64);
  // The decoded text of a string. The view points into the input (no
  // escapes) or into the reader's scratch buffer: it stays valid until the
  // next call on this reader.
  std::expected<std::string_view, Error> read_string(std::string_view expecting = expect::string);
  // Any value, built in memory (objects keep member order; a repeated member
  // keeps its first place and takes its last value).
  std::expected<Value, Error> read_value();
  // Takes one whole value and appends to `out` the compact text the writer
  // gives for the value read_value would build (numbers and strings in the
  // writer's forms), without building it. Returns false when the value
  // holds an object with a member name given twice (names.hpp): there
  // read_value's merging decides the text, and the caller reads the value
  // again with read_value (the reader and `out` are then left somewhere
  // inside it). Time is linear in the value's size, whatever its objects'
  // member counts. Errors are those of read_value.
  std::expected<bool, Error> read_compact(std::string& out);
  // Takes one whole value without building anything. Checks the syntax just
  // as reading does (so the same texts and positions) but strings are
  // scanned with memchr-speed loops and not decoded.
  std::expected<void, Error> skip_value();

  // The invalid-type error for the next value: a scalar is taken whole and
  // described ("invalid type: string \"x\", expected a boolean" placed on its
  // last byte); an array or object is not taken ("invalid type: sequence,
  // expected ..." placed on the byte before it). A byte that starts no value
  // gives "expected value", the end of the text "EOF while parsing a value";
  // a syntax fault inside the scalar gives that fault.
  Error invalid_type(std::string_view expecting);

  // ---- Arrays.
  // Takes "[" (after white space). Fails with the type error when the next
  // value is not an array, and "recursion limit exceeded" (at the bracket)
  // when the budget is spent.
  std::expected<void, Error> begin_array(std::string_view expecting = expect::sequence);
  // True when another element follows (its separating "," taken); false at
  // "]", which is NOT taken (call end_array). Fails with "expected `,` or
  // `]`", "trailing comma", "EOF while parsing a list" or "EOF while parsing
  // a value" as applicable.
  std::expected<bool, Error> next_element();
  // Takes "]". When something else stands there (elements the caller did not
  // read): "trailing comma" when only "," stands before "]", otherwise
  // "trailing characters"; at the end of the text "EOF while parsing a list".
  std::expected<void, Error> end_array();

  // ---- Objects.
  // Takes "{" (after white space); errors as begin_array.
  std::expected<void, Error> begin_object(std::string_view expecting = expect::map);
  // The next member name, its closing quote taken (NOT the ":"), or nullopt
  // at "}" (not taken; call end_object). Fails with "expected `,` or `}`",
  // "trailing comma", "key must be a string", "EOF while parsing an object"
  // or "EOF while parsing a value", or a fault inside the name's string. The
  // view is valid until the next call on this reader.
  std::expected<std::optional<std::string_view>, Error> next_key();
  // Takes the ":" after a name: "expected `:`", "EOF while parsing an object".
  std::expected<void, Error> read_colon();
  // next_key followed by read_colon.
  std::expected<std::optional<std::string_view>, Error> next_member() {
    // Compact JSON (`,"name":` with a plain ASCII name, as every writer of
    // the files read here writes it) is taken right here; anything else,
    // faults included, by the general code from the same place.
    const char* p = begin_ + pos_;
    if (p != end_) {
      if (*p == '}') return std::optional<std::string_view>();
      if (*p == (first_ ? '"' : ',')) {
        if (!first_) ++p;
        if (p != end_ && *p == '"') {
          const char* const name = ++p;
          p = plain_name_end(p, end_);
          if (end_ - p >= 2 && p[0] == '"' && p[1] == ':') {
            first_ = false;
            pos_ = static_cast<std::size_t>(p + 2 - begin_);
            return std::optional<std::string_view>(
                std::string_view(name, static_cast<std::size_t>(p - name)));
          }
        }
      }
    }
    return next_member_general();
  }
  // Takes "}": "trailing comma" on ",", "trailing characters" on anything
  // else, "EOF while parsing an object" at the end.
  std::expected<void, Error> end_object();

  // Succeeds when only white space is left; otherwise "trailing characters".
  std::expected<void, Error> finish();

  // ---- Position. Each call scans the text read so far for line breaks:
  // meant for errors and the odd report, not for every value.
  // Where the reader stands: the last byte taken.
  Position position() const;
  // The byte the reader would look at next (the end of the text when none).
  Position peek_position() const;
  // Bytes taken so far.
  std::size_t offset() const { return pos_; }
  std::string_view text() const { return {begin_, static_cast<std::size_t>(end_ - begin_)}; }
  bool at_end() const { return pos_ == size(); }

  // Errors placed at position() / peek_position().
  Error error_here(std::string_view message, ErrorKind kind = ErrorKind::data) const;
  Error error_at_peek(std::string_view message, ErrorKind kind = ErrorKind::syntax) const;

  // Nesting levels still allowed.
  std::size_t depth_left() const { return depth_left_; }

 private:
  static constexpr bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
  // A byte that stands for itself in a member name: ASCII from the blank on,
  // other than the quotation mark and the backslash.
  static constexpr bool is_plain_name_byte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
  }

  // The first byte at or after `p` that is not plain in a name (or `end`).
  // Names are short: eight bytes are tested at a time, each for the
  // quotation mark, the backslash, a control character or a byte above
  // ASCII; the lowest flagged byte of a word is always a true one.
  static const char* plain_name_end(const char* p, const char* end) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    while (end - p >= 8) {
      std::uint64_t x;
      std::memcpy(&x, p, 8);
      const std::uint64_t quote = x ^ (kOnes * '"');
      const std::uint64_t backslash = x ^ (kOnes * '\\');
      const std::uint64_t flagged = ((quote - kOnes) & ~quote) |
                                    ((backslash - kOnes) & ~backslash) | ((x - kOnes * 0x20) & ~x) |
                                    x;
      const std::uint64_t hits = flagged & kHigh;
      if (hits != 0) return p + (__builtin_ctzll(hits) >> 3);
      p += 8;
    }
    while (p != end && is_plain_name_byte(*p))
      ++p;
    return p;
  }

  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  std::optional<char> peek_byte_after_blanks();
  std::expected<std::optional<std::string_view>, Error> next_member_general();
  // Takes one whole value of valid JSON within the nesting budget and returns
  // true; false, with the reader where it was, on anything it does not take.
  bool skip_valid_value();
  std::expected<void, Error> skip_value_general();
  Position position_of(std::size_t index) const;
  bool skip_ws();  // false at end
  std::expected<void, Error> enter(std::string_view expecting, char open);
  std::expected<void, Error> parse_ident(std::string_view rest);
  std::expected<Value, Error> parse_number_value();
  std::expected<void, Error> skip_number();
  std::expected<std::string_view, Error> parse_string_body();
  std::expected<void, Error> skip_string_body();
  std::expected<void, Error> parse_escape();
  std::expected<std::uint16_t, Error> hex4();
  std::expected<Value, Error> read_value_inner();
  // read_compact inside `objects` objects of the same value.
  std::expected<bool, Error> read_compact_in(std::string& out, std::size_t objects);
  std::expected<void, Error> skip_container();

  const char* begin_;
  const char* end_;
  std::size_t pos_ = 0;
  std::size_t depth_left_;
  bool first_ = false;  // the next element/member is the first of its container
  std::string scratch_;
  // The elements of the lists read_value is building, innermost last.
  std::vector<Value> elements_;
  // The member names of the objects read_compact is in, one set per depth
  // (kept from one object to the next of that depth).
  std::vector<MemberNames> names_;
};

}  // namespace quillow_server::json
