#pragma once

// The JSON writer: the compact form (no white space at all) and the pretty
// form (one member or element per line, two blanks of indent per level,
// "name": value, empty containers as "{}" and "[]" on their member's line,
// no line break at the end).
//
// Strings: `"` and `\` are escaped with a backslash; U+0008, U+0009, U+000A,
// U+000C, U+000D as \b \t \n \f \r; every other character below U+0020 as
// \u00xx (lower-case hex); everything else (the solidus, U+007F, all
// non-ASCII) is written unchanged.
//
// Floats: non-finite -> null; 0.0 and -0.0; otherwise the shortest digits
// that read back as the same double; plain notation with at least one digit
// after the point when the first digit's decimal exponent E is from -5 to 15
// (1.0, 0.5, 0.00001, 1000000000000000.0), else d[.ddd]e±X (1e+16, 1.5e+16,
// 1e-6).
//
// Integers are written digit for digit. Writing never fails and validates
// nothing: values are written as they are held.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace quillow_server::json {

// Appends `v` to `out`.
void write_compact(std::string& out, const Value& v);
void write_pretty(std::string& out, const Value& v);
std::string to_compact(const Value& v);
std::string to_pretty(const Value& v);

// The pretty form of one value given as its compact text (what
// Writer::compact_text lays out, from nesting level 0): pretty_size counts
// its bytes without building anything (a pass over the text, no
// allocation), and write_pretty_text appends it, `size` being that count.
// Each byte of the text adds at most a line break and the indent of its
// level, so the pretty form of n bytes nested d levels deep is at most
// n * (1 + 2d) bytes: the count of any text under 2 GiB fits. Text that is
// not one compact value (a closing bracket without its opening one) is laid
// out all the same, never indented below level 0.
std::size_t pretty_size(std::string_view compact);
void write_pretty_text(std::string& out, std::string_view compact, std::size_t size);

// Appends `s` as a quoted, escaped JSON string.
void write_string(std::string& out, std::string_view s);
// Whether write_string writes `s` unchanged between the quotes.
bool needs_no_escape(std::string_view s);
// Appends a double by the float rules.
void write_f64(std::string& out, double v);
void write_i64(std::string& out, std::int64_t v);
void write_u64(std::string& out, std::uint64_t v);
// The float rules' text of `v` alone ("1.0", "1e+16", "null").
std::string f64_text(double v);

// Appends `n` bytes to `out` that `fill(first)` writes from `first`, growing
// the text only when it has no room; `fill` writes exactly `n` bytes.
// Inlined: a small piece (a member name with its quotes and colon, a record
// whose texts need no escape) costs a few stores, not a call per part.
template <class Fill>
inline void append_with(std::string& out, std::size_t n, Fill fill) {
  const std::size_t old = out.size();
  out.resize_and_overwrite(old + n, [&](char* text, std::size_t) {
    fill(text + old);
    return old + n;
  });
}

namespace detail {

// Whether `name` needs no escape, byte by byte: for names written in the
// source the compiler decides this on the spot.
constexpr bool plain_name(std::string_view name) {
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == '"' || byte == '\\') return false;
  }
  return true;
}

}  // namespace detail

// A streaming writer for records: it places the separators, line breaks and
// indents of the chosen form, so a record writer only says what comes next.
//
//   Writer w(out, Writer::Style::pretty);
//   w.begin_object();
//   w.key("v"); w.i64(1);
//   w.key("messages"); w.begin_array(); w.end_array();
//   w.end_object();      // {\n  "v": 1,\n  "messages": []\n}
//
// Inside an object, every value must follow a key(); inside an array, values
// follow one another. `indent` (pretty only) is the nesting level the first
// value starts at, for writing a value inside text already indented.
class Writer {
 public:
  enum class Style { compact, pretty };

  Writer(std::string& out, Style style, int indent = 0);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The name of the next member.
  inline void key(std::string_view name);

  inline void null();
  inline void boolean(bool b);
  void i64(std::int64_t v);
  void u64(std::uint64_t v);
  void f64(double v);
  inline void string(std::string_view s);
  // Any value held in memory (objects in their member order).
  void value(const Value& v);
  // One whole value given as the compact text this writer's compact form
  // wrote for it: copied as it is in the compact form, re-indented in the
  // pretty form, so that both give the bytes `value` would give for the value
  // itself. Only the layout is redone, by the text's brackets, commas and
  // colons outside strings; nothing is read or checked. A large value held as
  // text (a board's scene) is written without building it in memory.
  void compact_text(std::string_view text);
  // Places what comes before the next value and returns the text, for the
  // caller to append that one whole value itself, written in this writer's
  // form (for a hot path that writes many small records at once).
  std::string& raw_value();

  Style style() const { return style_; }
  std::string& out() { return out_; }

 private:
  inline void before_value();
  void before_value_slow();
  void key_slow(std::string_view name);
  void newline_indent(std::size_t level);

  std::string& out_;
  const Style style_;
  const int base_indent_;
  // One entry per open container: whether it has had a member or element yet.
  std::vector<std::uint8_t> has_items_;
  bool after_key_ = false;
};

// The common cases inline: a record writes a member name before every value,
// and names are short and need no escape.

[[gnu::always_inline]] inline void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  before_value_slow();
}

[[gnu::always_inline]] inline void Writer::key(std::string_view name) {
  constexpr std::size_t short_name = 60;
  if (style_ != Style::compact || has_items_.empty() || name.size() > short_name ||
      !detail::plain_name(name)) {
    key_slow(name);
    return;
  }
  const bool first = has_items_.back() == 0;
  has_items_.back() = 1;
  after_key_ = true;
  append_with(out_, name.size() + (first ? 3 : 4), [&](char* at) {
    if (!first) *at++ = ',';
    *at++ = '"';
    std::memcpy(at, name.data(), name.size());
    at += name.size();
    at[0] = '"';
    at[1] = ':';
  });
}

[[gnu::always_inline]] inline void Writer::null() {
  before_value();
  append_with(out_, 4, [](char* at) { std::memcpy(at, "null", 4); });
}

[[gnu::always_inline]] inline void Writer::boolean(bool b) {
  before_value();
  if (b) {
    append_with(out_, 4, [](char* at) { std::memcpy(at, "true", 4); });
  } else {
    append_with(out_, 5, [](char* at) { std::memcpy(at, "false", 5); });
  }
}

[[gnu::always_inline]] inline void Writer::string(std::string_view s) {
  before_value();
  write_string(out_, s);
}

}  // namespace quillow_server::json
