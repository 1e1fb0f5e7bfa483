#include "json/writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "text/hex.hpp"

namespace quillow_server::json {

namespace {

// Bytes that need an escape: the quotation mark, the backslash and the
// control characters below U+0020.
constexpr bool needs_escape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\';
}

// Whether any of the eight bytes of `word` needs an escape. Texts are
// written whole (a sessions list is close to a megabyte of them) and almost
// never need one, so they are tested eight bytes at a time.
constexpr bool any_needs_escape(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  const auto has_zero = [](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
  const bool control = ((word - ones * 0x20) & ~word & highs) != 0;
  return control || has_zero(word ^ (ones * '"')) || has_zero(word ^ (ones * '\\'));
}

// Whether any of the 16 bytes at `p` needs an escape (the compiler's vector
// types: one comparison per kind for all 16).
bool any_needs_escape_16(const char* p) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  Bytes bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  const auto hits = (bytes < 0x20) | (bytes == '"') | (bytes == '\\');
  std::uint64_t halves[2];
  static_assert(sizeof hits == sizeof halves);
  std::memcpy(halves, &hits, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// The position of the first byte of `s` that needs an escape, or its size.
// Most texts need none, so they are tested 16 and 8 bytes at a time; the
// last few bytes of a longer text are tested as one word too (its last
// eight bytes).
std::size_t first_escape(std::string_view s) {
  const char* data = s.data();
  std::size_t i = 0;
  for (; i + 16 <= s.size(); i += 16) {
    if (any_needs_escape_16(data + i)) break;
  }
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    if (any_needs_escape(word)) break;
  }
  if (i == s.size()) return i;
  if (i + 8 > s.size() && s.size() >= 8) {
    std::uint64_t word;
    std::memcpy(&word, data + s.size() - 8, sizeof word);
    if (!any_needs_escape(word)) return s.size();
  }
  for (; i < s.size(); ++i) {
    if (needs_escape(static_cast<unsigned char>(data[i]))) return i;
  }
  return s.size();
}

}  // namespace

bool needs_no_escape(std::string_view s) {
  return first_escape(s) == s.size();
}

void write_string(std::string& out, std::string_view s) {
  const std::size_t clean = first_escape(s);
  if (clean == s.size()) {
    append_with(out, s.size() + 2, [s](char* at) {
      *at++ = '"';
      if (!s.empty()) std::memcpy(at, s.data(), s.size());
      at[s.size()] = '"';
    });
    return;
  }
  out += '"';
  std::size_t run = 0;  // start of the current run of bytes written unchanged
  for (std::size_t i = clean; i < s.size(); ++i) {
    if (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, sizeof word);
      if (!any_needs_escape(word)) {
        i += 7;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (!needs_escape(c)) continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0a:
        out += "\\n";
        break;
      case 0x0c:
        out += "\\f";
        break;
      case 0x0d:
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += text::hex::digit(c >> 4);
        out += text::hex::digit(c & 0xf);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void write_f64(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits, always in scientific form: "d[.ddd]e±XX".
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  bool negative = false;
  if (sci.front() == '-') {
    negative = true;
    sci.remove_prefix(1);
  }
  const auto e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_at + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  if (negative) out += '-';
  if (exponent >= -5 && exponent <= 15) {
    if (exponent >= 0) {
      const auto int_len = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out += '.';
        out.append(digits, int_len);
      }
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  out += std::to_string(std::abs(exponent));
}

std::string f64_text(double v) {
  std::string out;
  write_f64(out, v);
  return out;
}

void write_i64(std::string& out, std::int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void write_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

Writer::Writer(std::string& out, Style style, int indent)
    : out_(out), style_(style), base_indent_(indent) {}

void Writer::newline_indent(std::size_t level) {
  out_ += '\n';
  out_.append((static_cast<std::size_t>(base_indent_) + level) * 2, ' ');
}

void Writer::before_value_slow() {
  if (has_items_.empty()) return;
  if (has_items_.back() != 0) out_ += ',';
  has_items_.back() = 1;
  if (style_ == Style::pretty) newline_indent(has_items_.size());
}

void Writer::key_slow(std::string_view name) {
  if (has_items_.empty()) return;  // a key outside any object: nothing sensible to write
  const bool first = has_items_.back() == 0;
  has_items_.back() = 1;
  after_key_ = true;
  if (!first) out_ += ',';
  if (style_ == Style::pretty) newline_indent(has_items_.size());
  write_string(out_, name);
  out_ += style_ == Style::pretty ? ": " : ":";
}

std::string& Writer::raw_value() {
  before_value();
  return out_;
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  has_items_.push_back(0);
}

void Writer::end_object() {
  const bool items = has_items_.back() != 0;
  has_items_.pop_back();
  if (items && style_ == Style::pretty) newline_indent(has_items_.size());
  out_ += '}';
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  has_items_.push_back(0);
}

void Writer::end_array() {
  const bool items = has_items_.back() != 0;
  has_items_.pop_back();
  if (items && style_ == Style::pretty) newline_indent(has_items_.size());
  out_ += ']';
}

void Writer::i64(std::int64_t v) {
  before_value();
  write_i64(out_, v);
}

void Writer::u64(std::uint64_t v) {
  before_value();
  write_u64(out_, v);
}

void Writer::f64(double v) {
  before_value();
  write_f64(out_, v);
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::null:
      null();
      break;
    case Value::Kind::boolean:
      boolean(v.as_bool());
      break;
    case Value::Kind::integer:
      i64(*v.as_i64());
      break;
    case Value::Kind::unsigned_integer:
      u64(*v.as_u64());
      break;
    case Value::Kind::floating:
      f64(v.as_float());
      break;
    case Value::Kind::string:
      string(v.as_string());
      break;
    case Value::Kind::array:
      begin_array();
      for (const auto& e : v.as_array())
        value(e);
      end_array();
      break;
    case Value::Kind::object:
      begin_object();
      for (const auto& [name, member] : v.as_object()) {
        key(name);
        value(member);
      }
      end_object();
      break;
  }
}

void write_compact(std::string& out, const Value& v) {
  Writer(out, Writer::Style::compact).value(v);
}

void write_pretty(std::string& out, const Value& v) {
  Writer(out, Writer::Style::pretty).value(v);
}

std::string to_compact(const Value& v) {
  std::string out;
  write_compact(out, v);
  return out;
}

std::string to_pretty(const Value& v) {
  std::string out;
  write_pretty(out, v);
  return out;
}

}  // namespace quillow_server::json
