#include "json/writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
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

// The pretty layout of a compact text, starting at nesting level `level`
// (counted in indents), told to `emit` piece by piece: emit.copy(p, n) for
// bytes taken over as they are, emit.newline(level) for a line break and the
// indent of that level. Run once to count the bytes and once to write them.
// A closing bracket with no opening one before it (text that is not one
// compact value) stays at the level it met: the level never goes below the
// one it started at, so no indent is ever sized from a level that wrapped.
template <class Emit>
void lay_out_pretty(std::string_view text, std::size_t level, Emit& emit) {
  const std::size_t first_level = level;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    const char c = *p;
    switch (c) {
      case '"': {
        // The closing quote is the first one not escaped: one preceded by an
        // even run of backslashes.
        const char* q = p + 1;
        for (;;) {
          q = static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(end - q)));
          if (q == nullptr) {
            q = end;
            break;
          }
          const char* run = q;
          while (run != p + 1 && run[-1] == '\\')
            --run;
          ++q;
          if ((q - 1 - run) % 2 == 0) break;
        }
        emit.copy(p, static_cast<std::size_t>(q - p));
        p = q;
        break;
      }
      case '{':
      case '[':
        if (p + 1 != end && p[1] == (c == '{' ? '}' : ']')) {
          emit.copy(p, 2);
          p += 2;
          break;
        }
        emit.copy(p, 1);
        emit.newline(++level);
        ++p;
        break;
      case '}':
      case ']':
        if (level > first_level) --level;
        emit.newline(level);
        emit.copy(p, 1);
        ++p;
        break;
      case ',':
        emit.copy(p, 1);
        emit.newline(level);
        ++p;
        break;
      case ':':
        emit.copy(": ", 2);
        ++p;
        break;
      default: {
        // A number or a literal: up to the next byte of the layout.
        const char* q = p + 1;
        while (q != end && *q != ',' && *q != ']' && *q != '}')
          ++q;
        emit.copy(p, static_cast<std::size_t>(q - p));
        p = q;
        break;
      }
    }
  }
}

// The byte count of the pretty layout of `text` from `level`.
std::size_t pretty_layout_size(std::string_view text, std::size_t level) {
  struct Count {
    std::size_t bytes = 0;
    void copy(const char*, std::size_t n) { bytes += n; }
    void newline(std::size_t at) { bytes += 1 + 2 * at; }
  } count;
  lay_out_pretty(text, level, count);
  return count.bytes;
}

// Appends the pretty layout of `text` (see lay_out_pretty) in one piece of
// `size` bytes, its count (pretty_layout_size), so the output grows once.
void append_pretty(std::string& out, std::string_view text, std::size_t level, std::size_t size) {
  struct Write {
    char* at;
    void copy(const char* p, std::size_t n) {
      std::memcpy(at, p, n);
      at += n;
    }
    void newline(std::size_t level) {
      *at++ = '\n';
      std::memset(at, ' ', 2 * level);
      at += 2 * level;
    }
  };
  append_with(out, size, [&](char* first) {
    Write write{first};
    lay_out_pretty(text, level, write);
  });
}

// Writes `v` (finite, not zero) and returns true when it is a decimal of at
// most 15 significant digits and at most four after the point, such as a
// drawing's coordinates: no other decimal of 15 digits or fewer reads as the
// same double, so these digits are the shortest that read back as it, and
// the plain notation of the float rules is written straight from them.
// Returns false, writing nothing, for every other value.
bool write_short_decimal(std::string& out, double v) {
  static constexpr double kPowers[] = {1, 10, 100, 1000, 10000};
  static constexpr std::int64_t kIntPowers[] = {1, 10, 100, 1000, 10000};
  constexpr double kLimit = 1e15;
  for (std::size_t k = 0; k < std::size(kPowers); ++k) {
    const double scaled = v * kPowers[k];
    if (!(std::fabs(scaled) < kLimit)) return false;
    if (scaled != std::trunc(scaled)) continue;
    const auto m = static_cast<std::int64_t>(scaled);
    // A last digit of zero means a shorter decimal was missed by the rounded
    // product: left to the general rule.
    if (k > 0 && m % 10 == 0) return false;
    // The decimal m / 10^k reads as the nearest double to it; m and 10^k are
    // exact, so one correctly rounded division gives that double.
    if (static_cast<double>(m) / kPowers[k] != v) continue;
    char text[40];
    char* at = text;
    std::uint64_t magnitude =
        m < 0 ? static_cast<std::uint64_t>(-m) : static_cast<std::uint64_t>(m);
    if (v < 0) *at++ = '-';
    const auto unit = static_cast<std::uint64_t>(kIntPowers[k]);
    at = std::to_chars(at, text + sizeof text, magnitude / unit).ptr;
    *at++ = '.';
    if (k == 0) {
      *at++ = '0';
    } else {
      std::uint64_t fraction = magnitude % unit;
      for (std::size_t i = k; i > 0; --i) {
        at[i - 1] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
      }
      at += k;
    }
    out.append(text, at);
    return true;
  }
  return false;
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
  if (write_short_decimal(out, v)) return;
  // Shortest round-trip digits, always in scientific form: "-d[.ddd]e±X".
  // Laid out again in a buffer on the stack and appended once: a drawn
  // board's scene is hundreds of thousands of numbers.
  char sci[40];
  const char* const sci_end =
      std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
  const char* p = sci;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[24];
  std::size_t count = 0;
  digits[count++] = *p++;
  if (*p == '.') {
    for (++p; *p != 'e'; ++p)
      digits[count++] = *p;
  }
  ++p;  // the 'e'
  const bool negative_exponent = *p == '-';
  ++p;  // its sign
  int exponent = 0;
  for (; p != sci_end; ++p)
    exponent = exponent * 10 + (*p - '0');
  if (negative_exponent) exponent = -exponent;

  // At most a sign, 17 digits, 15 zeros, the point and a zero.
  char text[48];
  char* at = text;
  const auto put = [&at](const char* from, std::size_t n) {
    std::memcpy(at, from, n);
    at += n;
  };
  if (negative) *at++ = '-';
  if (exponent >= 0 && exponent <= 15) {
    const auto int_len = static_cast<std::size_t>(exponent) + 1;
    if (count <= int_len) {
      put(digits, count);
      std::memset(at, '0', int_len - count);
      at += int_len - count;
      put(".0", 2);
    } else {
      put(digits, int_len);
      *at++ = '.';
      put(digits + int_len, count - int_len);
    }
  } else if (exponent < 0 && exponent >= -5) {
    put("0.", 2);
    const auto zeros = static_cast<std::size_t>(-exponent - 1);
    std::memset(at, '0', zeros);
    at += zeros;
    put(digits, count);
  } else {
    *at++ = digits[0];
    if (count > 1) {
      *at++ = '.';
      put(digits + 1, count - 1);
    }
    *at++ = 'e';
    *at++ = exponent < 0 ? '-' : '+';
    at = std::to_chars(at, text + sizeof text, std::abs(exponent)).ptr;
  }
  out.append(text, at);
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

void Writer::compact_text(std::string_view text) {
  before_value();
  if (style_ == Style::compact) {
    out_.append(text);
    return;
  }
  const std::size_t level = static_cast<std::size_t>(base_indent_) + has_items_.size();
  append_pretty(out_, text, level, pretty_layout_size(text, level));
}

std::size_t pretty_size(std::string_view compact) {
  return pretty_layout_size(compact, 0);
}

void write_pretty_text(std::string& out, std::string_view compact, std::size_t size) {
  append_pretty(out, compact, 0, size);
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
