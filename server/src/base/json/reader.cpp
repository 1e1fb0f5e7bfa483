#include "json/reader.hpp"

#include "json/writer.hpp"
#include "text/finder.hpp"
#include "text/hex.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillow_server::json {

namespace {

constexpr bool is_ws(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}
constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The first byte in [p, end) that ends a plain run inside a string: the
// quotation mark, the backslash or a control character. Strings are where
// large inputs spend their bytes (a pasted document, an embedded image), so
// this scans 16 bytes per step.
const char* find_special(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control_max = _mm_set1_epi8(0x1f);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                     _mm_cmpeq_epi8(_mm_min_epu8(x, control_max), x));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) return p;
    ++p;
  }
  return end;
}

// True for a text of at most 16 bytes, all ASCII: most strings read (member
// names, ids, times) are, and need no call to the full UTF-8 check.
inline bool is_short_ascii(std::string_view text) {
  const std::size_t n = text.size();
  if (n > 16) return false;
  const char* s = text.data();
  std::uint64_t bits = 0;
  if (n >= 8) {
    std::uint64_t head;
    std::uint64_t tail;
    std::memcpy(&head, s, 8);
    std::memcpy(&tail, s + n - 8, 8);
    bits = head | tail;
  } else {
    for (std::size_t i = 0; i < n; ++i)
      bits |= static_cast<unsigned char>(s[i]);
  }
  return (bits & 0x8080808080808080u) == 0;
}

// Whether an out-of-range decimal number lies above the double range (else it
// is below the smallest subnormal and reads as zero). The token is
// well-formed; its decimal exponent decides.
bool overflows(std::string_view token) {
  std::size_t i = 0;
  if (token[i] == '-') ++i;
  long long exp10 = 0;
  bool seen_nonzero = false;
  long long int_digits = 0;
  long long leading_fraction_zeros = 0;
  for (; i < token.size() && is_digit(token[i]); ++i) {
    if (token[i] != '0') seen_nonzero = true;
    if (seen_nonzero) ++int_digits;
  }
  if (i < token.size() && token[i] == '.') {
    ++i;
    for (; i < token.size() && is_digit(token[i]); ++i) {
      if (!seen_nonzero && token[i] == '0') {
        ++leading_fraction_zeros;
      } else {
        seen_nonzero = true;
      }
    }
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    bool neg = false;
    if (token[i] == '+' || token[i] == '-') neg = token[i++] == '-';
    long long e = 0;
    for (; i < token.size(); ++i) {
      if (e < 100000000) e = e * 10 + (token[i] - '0');
    }
    exp10 = neg ? -e : e;
  }
  const long long magnitude =
      int_digits > 0 ? int_digits - 1 + exp10 : -(leading_fraction_zeros + 1) + exp10;
  return magnitude >= 0;
}

// The double a decimal token without exponent of at most 15 digits reads as
// (a drawing's coordinates are such): its digits as an integer, below 2^53
// and so exact, divided by an exact power of ten; one correctly rounded
// division gives the double nearest to the decimal, as the general reading
// does. None for any other token.
std::optional<double> short_decimal(std::string_view token, bool negative) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  std::uint64_t digits = 0;
  std::size_t count = 0;
  std::size_t after_point = 0;
  bool point = false;
  for (const char c : token.substr(negative ? 1 : 0)) {
    if (c == '.') {
      point = true;
      continue;
    }
    if (!is_digit(c) || ++count > 15) return std::nullopt;
    digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
    if (point) ++after_point;
  }
  const double value = static_cast<double>(digits) / kPowers[after_point];
  return negative ? -value : value;
}

// The letters after a backslash that stand for one character on their own
// (the other one is backslash-u with four hex digits).
constexpr bool is_single_escape(char c) {
  switch (c) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::expected<Value, Error> parse(std::string_view text) {
  Reader reader(text);
  auto v = reader.read_value();
  if (!v) return v;
  if (auto end = reader.finish(); !end) return std::unexpected(std::move(end.error()));
  return v;
}

Reader::Reader(std::string_view text, std::size_t depth_budget)
    : begin_(text.data()), end_(text.data() + text.size()), depth_left_(depth_budget) {}

Reader::Reader(std::string_view text, std::size_t offset, std::size_t depth_budget)
    : begin_(text.data()),
      end_(text.data() + text.size()),
      pos_(std::min(offset, text.size())),
      depth_left_(depth_budget) {}

Position Reader::position_of(std::size_t index) const {
  const std::size_t nl = text::find_last_byte(std::string_view(begin_, index), '\n');
  const std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
  const auto lines = static_cast<std::size_t>(std::count(begin_, begin_ + start, '\n'));
  return {1 + lines, index - start};
}

Position Reader::position() const {
  return position_of(pos_);
}

Position Reader::peek_position() const {
  return position_of(std::min(size(), pos_ + 1));
}

Error Reader::error_here(std::string_view message, ErrorKind kind) const {
  return Error{std::string(message), position(), kind, {}};
}

Error Reader::error_at_peek(std::string_view message, ErrorKind kind) const {
  return Error{std::string(message), peek_position(), kind, {}};
}

bool Reader::skip_ws() {
  while (pos_ < size() && is_ws(begin_[pos_]))
    ++pos_;
  return pos_ < size();
}

std::optional<char> Reader::peek_byte_after_blanks() {
  if (!skip_ws()) return std::nullopt;
  return begin_[pos_];
}

std::expected<Reader::Next, Error> Reader::peek() {
  if (!skip_ws()) return std::unexpected(error_at_peek(syntax::eof_value));
  switch (begin_[pos_]) {
    case 'n':
      return Next::null;
    case 't':
    case 'f':
      return Next::boolean;
    case '"':
      return Next::string;
    case '[':
      return Next::array;
    case '{':
      return Next::object;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return Next::number;
    default:
      return std::unexpected(error_at_peek(syntax::expected_value));
  }
}

std::expected<void, Error> Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ == size()) return std::unexpected(error_here(syntax::eof_value, ErrorKind::syntax));
    if (begin_[pos_++] != expected) {
      return std::unexpected(error_here(syntax::expected_ident, ErrorKind::syntax));
    }
  }
  return {};
}

// ---- Numbers.

std::expected<void, Error> Reader::skip_number() {
  if (begin_[pos_] == '-') ++pos_;
  if (pos_ == size()) return std::unexpected(error_here(syntax::eof_value, ErrorKind::syntax));
  const char first = begin_[pos_++];
  if (first == '0') {
    if (pos_ < size() && is_digit(begin_[pos_])) {
      return std::unexpected(error_at_peek(syntax::invalid_number));
    }
  } else if (first >= '1' && first <= '9') {
    while (pos_ < size() && is_digit(begin_[pos_]))
      ++pos_;
  } else {
    return std::unexpected(error_here(syntax::invalid_number, ErrorKind::syntax));
  }
  if (pos_ < size() && begin_[pos_] == '.') {
    ++pos_;
    const std::size_t digits_from = pos_;
    while (pos_ < size() && is_digit(begin_[pos_]))
      ++pos_;
    if (pos_ == digits_from) {
      return std::unexpected(
          error_at_peek(pos_ == size() ? syntax::eof_value : syntax::invalid_number));
    }
  }
  if (pos_ < size() && (begin_[pos_] == 'e' || begin_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < size() && (begin_[pos_] == '+' || begin_[pos_] == '-')) ++pos_;
    if (pos_ == size()) return std::unexpected(error_here(syntax::eof_value, ErrorKind::syntax));
    if (!is_digit(begin_[pos_++])) {
      return std::unexpected(error_here(syntax::invalid_number, ErrorKind::syntax));
    }
    while (pos_ < size() && is_digit(begin_[pos_]))
      ++pos_;
  }
  return {};
}

std::expected<Value, Error> Reader::parse_number_value() {
  const std::size_t start = pos_;
  if (auto ok = skip_number(); !ok) return std::unexpected(std::move(ok.error()));
  const std::string_view token(begin_ + start, pos_ - start);
  const bool negative = token.front() == '-';
  const bool integral = token.find_first_of(".eE") == std::string_view::npos;
  if (integral) {
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (char c : token.substr(negative ? 1 : 0)) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        overflow = true;
        break;
      }
      magnitude = magnitude * 10 + digit;
    }
    if (!overflow) {
      if (!negative) return Value(magnitude);
      constexpr auto kMinMagnitude = static_cast<std::uint64_t>(1) << 63;
      if (magnitude != 0 && magnitude <= kMinMagnitude) {
        return Value(magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                : -static_cast<std::int64_t>(magnitude));
      }
      // "-0" and negatives beyond the signed range are doubles.
    }
  }
  if (auto exact = short_decimal(token, negative)) return Value(*exact);
  double d = 0;
  const auto res = std::from_chars(token.data(), token.data() + token.size(), d);
  if (res.ec == std::errc::result_out_of_range) {
    if (overflows(token)) {
      return std::unexpected(error_here(syntax::number_out_of_range, ErrorKind::syntax));
    }
    d = negative ? -0.0 : 0.0;
  }
  return Value(d);
}

// ---- Strings.

std::expected<std::uint16_t, Error> Reader::hex4() {
  if (size() - pos_ < 4) {
    pos_ = size();
    return std::unexpected(error_here(syntax::eof_string, ErrorKind::syntax));
  }
  unsigned v = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = text::hex::value(begin_[pos_++]);
    if (d < 0) return std::unexpected(error_here(syntax::invalid_escape, ErrorKind::syntax));
    v = (v << 4) | static_cast<unsigned>(d);
  }
  return static_cast<std::uint16_t>(v);
}

// After a backslash: decodes one escape into scratch_.
std::expected<void, Error> Reader::parse_escape() {
  if (pos_ == size()) return std::unexpected(error_here(syntax::eof_string, ErrorKind::syntax));
  const char c = begin_[pos_++];
  switch (c) {
    case '"':
      scratch_ += '"';
      return {};
    case '\\':
      scratch_ += '\\';
      return {};
    case '/':
      scratch_ += '/';
      return {};
    case 'b':
      scratch_ += '\b';
      return {};
    case 'f':
      scratch_ += '\f';
      return {};
    case 'n':
      scratch_ += '\n';
      return {};
    case 'r':
      scratch_ += '\r';
      return {};
    case 't':
      scratch_ += '\t';
      return {};
    case 'u':
      break;
    default:
      return std::unexpected(error_here(syntax::invalid_escape, ErrorKind::syntax));
  }
  auto n1 = hex4();
  if (!n1) return std::unexpected(std::move(n1.error()));
  if (*n1 >= 0xdc00 && *n1 <= 0xdfff) {
    return std::unexpected(error_here(syntax::lone_leading_surrogate, ErrorKind::syntax));
  }
  if (*n1 < 0xd800 || *n1 > 0xdbff) {
    text::utf8::append(scratch_, *n1);
    return {};
  }
  for (char expected : {'\\', 'u'}) {
    if (pos_ == size()) return std::unexpected(error_here(syntax::eof_string, ErrorKind::syntax));
    if (begin_[pos_++] != expected) {
      return std::unexpected(error_here(syntax::unexpected_end_of_hex_escape, ErrorKind::syntax));
    }
  }
  auto n2 = hex4();
  if (!n2) return std::unexpected(std::move(n2.error()));
  if (*n2 < 0xdc00 || *n2 > 0xdfff) {
    return std::unexpected(error_here(syntax::lone_leading_surrogate, ErrorKind::syntax));
  }
  text::utf8::append(scratch_, (((static_cast<std::uint32_t>(*n1) - 0xd800) << 10) |
                                (static_cast<std::uint32_t>(*n2) - 0xdc00)) +
                                   0x10000);
  return {};
}

// After the opening quote: the decoded text, the closing quote taken.
std::expected<std::string_view, Error> Reader::parse_string_body() {
  const char* const end = end_;
  std::size_t run = pos_;
  bool copied = false;
  for (;;) {
    const char* p = find_special(begin_ + pos_, end);
    pos_ = static_cast<std::size_t>(p - begin_);
    if (p == end) return std::unexpected(error_here(syntax::eof_string, ErrorKind::syntax));
    const char c = *p;
    if (c == '"') {
      std::string_view out;
      if (!copied) {
        out = std::string_view(begin_ + run, pos_ - run);
      } else {
        scratch_.append(begin_ + run, pos_ - run);
        out = scratch_;
      }
      ++pos_;
      if (!is_short_ascii(out) && !text::utf8::is_valid(out)) {
        return std::unexpected(error_here(syntax::invalid_unicode, ErrorKind::syntax));
      }
      return out;
    }
    if (c == '\\') {
      if (!copied) {
        scratch_.clear();
        copied = true;
      }
      scratch_.append(begin_ + run, pos_ - run);
      ++pos_;
      if (auto ok = parse_escape(); !ok) return std::unexpected(std::move(ok.error()));
      run = pos_;
      continue;
    }
    ++pos_;  // a control character
    return std::unexpected(error_here(syntax::control_character, ErrorKind::syntax));
  }
}

// As parse_string_body without decoding: escapes are checked for form only
// and the text is not checked for UTF-8 (nothing is kept of it).
std::expected<void, Error> Reader::skip_string_body() {
  const char* const end = end_;
  for (;;) {
    const char* p = find_special(begin_ + pos_, end);
    pos_ = static_cast<std::size_t>(p - begin_);
    if (p == end) return std::unexpected(error_here(syntax::eof_string, ErrorKind::syntax));
    const char c = *p;
    ++pos_;
    if (c == '"') return {};
    if (c != '\\') return std::unexpected(error_here(syntax::control_character, ErrorKind::syntax));
    if (pos_ == size()) return std::unexpected(error_here(syntax::eof_string, ErrorKind::syntax));
    const char e = begin_[pos_++];
    if (is_single_escape(e)) continue;
    if (e != 'u') return std::unexpected(error_here(syntax::invalid_escape, ErrorKind::syntax));
    if (auto h = hex4(); !h) return std::unexpected(std::move(h.error()));
  }
}

// ---- Typed reads.

Error Reader::invalid_type(std::string_view expecting) {
  if (!skip_ws()) return error_at_peek(syntax::eof_value);
  std::string found;
  switch (begin_[pos_]) {
    case 'n':
      ++pos_;
      if (auto ok = parse_ident("ull"); !ok) return std::move(ok.error());
      found = found_null;
      break;
    case 't':
      ++pos_;
      if (auto ok = parse_ident("rue"); !ok) return std::move(ok.error());
      found = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      if (auto ok = parse_ident("alse"); !ok) return std::move(ok.error());
      found = "boolean `false`";
      break;
    case '"': {
      ++pos_;
      auto s = parse_string_body();
      if (!s) return std::move(s.error());
      found = describe_string(*s);
      break;
    }
    case '[':
      found = found_sequence;
      break;
    case '{':
      found = found_map;
      break;
    default: {
      if (begin_[pos_] != '-' && !is_digit(begin_[pos_])) {
        return error_at_peek(syntax::expected_value);
      }
      auto n = parse_number_value();
      if (!n) return std::move(n.error());
      found = describe(*n);
    }
  }
  return error_here(json::invalid_type(found, expecting));
}

std::expected<void, Error> Reader::read_null(std::string_view expecting) {
  auto next = peek();
  if (!next) return std::unexpected(std::move(next.error()));
  if (*next != Next::null) return std::unexpected(invalid_type(expecting));
  ++pos_;
  return parse_ident("ull");
}

std::expected<bool, Error> Reader::read_bool(std::string_view expecting) {
  auto next = peek();
  if (!next) return std::unexpected(std::move(next.error()));
  if (*next != Next::boolean) return std::unexpected(invalid_type(expecting));
  const bool value = begin_[pos_++] == 't';
  if (auto ok = parse_ident(value ? "rue" : "alse"); !ok) return std::unexpected(ok.error());
  return value;
}

std::expected<Value, Error> Reader::read_number(std::string_view expecting) {
  auto next = peek();
  if (!next) return std::unexpected(std::move(next.error()));
  if (*next != Next::number) return std::unexpected(invalid_type(expecting));
  return parse_number_value();
}

std::expected<std::int64_t, Error> Reader::read_i64(std::string_view expecting) {
  auto n = read_number(expecting);
  if (!n) return std::unexpected(std::move(n.error()));
  if (n->kind() == Value::Kind::integer) return *n->as_i64();
  if (n->kind() == Value::Kind::unsigned_integer) {
    if (auto v = n->as_i64()) return *v;
    return std::unexpected(error_here(invalid_value(describe(*n), expecting)));
  }
  return std::unexpected(error_here(json::invalid_type(describe(*n), expecting)));
}

std::expected<std::uint64_t, Error> Reader::read_u64(std::string_view expecting) {
  auto n = read_number(expecting);
  if (!n) return std::unexpected(std::move(n.error()));
  if (n->kind() == Value::Kind::unsigned_integer) return *n->as_u64();
  if (n->kind() == Value::Kind::integer) {
    return std::unexpected(error_here(invalid_value(describe(*n), expecting)));
  }
  return std::unexpected(error_here(json::invalid_type(describe(*n), expecting)));
}

std::expected<double, Error> Reader::read_f64(std::string_view expecting) {
  auto n = read_number(expecting);
  if (!n) return std::unexpected(std::move(n.error()));
  return *n->as_f64();
}

std::expected<std::string_view, Error> Reader::read_string(std::string_view expecting) {
  if (pos_ < size() && begin_[pos_] == '"') {
    ++pos_;
    return parse_string_body();
  }
  auto next = peek();
  if (!next) return std::unexpected(std::move(next.error()));
  if (*next != Next::string) return std::unexpected(invalid_type(expecting));
  ++pos_;
  return parse_string_body();
}

// ---- Containers.

std::expected<void, Error> Reader::enter(std::string_view expecting, char open) {
  if (!skip_ws()) return std::unexpected(error_at_peek(syntax::eof_value));
  if (begin_[pos_] != open) return std::unexpected(invalid_type(expecting));
  if (depth_left_ <= 1) return std::unexpected(error_at_peek(syntax::recursion_limit));
  --depth_left_;
  ++pos_;
  first_ = true;
  return {};
}

std::expected<void, Error> Reader::begin_array(std::string_view expecting) {
  return enter(expecting, '[');
}

std::expected<void, Error> Reader::begin_object(std::string_view expecting) {
  return enter(expecting, '{');
}

std::expected<bool, Error> Reader::next_element() {
  if (!skip_ws()) return std::unexpected(error_at_peek(syntax::eof_list));
  const char c = begin_[pos_];
  if (c == ']') return false;
  if (first_) {
    first_ = false;
    return true;
  }
  if (c != ',') return std::unexpected(error_at_peek(syntax::expected_list_comma_or_end));
  ++pos_;
  if (!skip_ws()) return std::unexpected(error_at_peek(syntax::eof_value));
  if (begin_[pos_] == ']') return std::unexpected(error_at_peek(syntax::trailing_comma));
  return true;
}

std::expected<void, Error> Reader::end_array() {
  if (!skip_ws()) return std::unexpected(error_at_peek(syntax::eof_list));
  const char c = begin_[pos_];
  if (c == ']') {
    ++pos_;
    ++depth_left_;
    first_ = false;
    return {};
  }
  if (c == ',') {
    ++pos_;
    if (skip_ws() && begin_[pos_] == ']') {
      return std::unexpected(error_at_peek(syntax::trailing_comma));
    }
  }
  return std::unexpected(error_at_peek(syntax::trailing_characters));
}

std::expected<std::optional<std::string_view>, Error> Reader::next_key() {
  if (!skip_ws()) return std::unexpected(error_at_peek(syntax::eof_object));
  char c = begin_[pos_];
  if (c == '}') return std::optional<std::string_view>();
  if (first_) {
    first_ = false;
  } else {
    if (c != ',') return std::unexpected(error_at_peek(syntax::expected_object_comma_or_end));
    ++pos_;
    if (!skip_ws()) return std::unexpected(error_at_peek(syntax::eof_value));
    c = begin_[pos_];
  }
  if (c == '"') {
    ++pos_;
    auto key = parse_string_body();
    if (!key) return std::unexpected(std::move(key.error()));
    return std::optional<std::string_view>(*key);
  }
  if (c == '}') return std::unexpected(error_at_peek(syntax::trailing_comma));
  return std::unexpected(error_at_peek(syntax::key_must_be_string));
}

std::expected<void, Error> Reader::read_colon() {
  if (!skip_ws()) return std::unexpected(error_at_peek(syntax::eof_object));
  if (begin_[pos_] != ':') return std::unexpected(error_at_peek(syntax::expected_colon));
  ++pos_;
  return {};
}

std::expected<std::optional<std::string_view>, Error> Reader::next_member_general() {
  auto key = next_key();
  if (!key || !*key) return key;
  if (auto ok = read_colon(); !ok) return std::unexpected(std::move(ok.error()));
  return key;
}

std::expected<void, Error> Reader::end_object() {
  if (!skip_ws()) return std::unexpected(error_at_peek(syntax::eof_object));
  const char c = begin_[pos_];
  if (c == '}') {
    ++pos_;
    ++depth_left_;
    first_ = false;
    return {};
  }
  if (c == ',') return std::unexpected(error_at_peek(syntax::trailing_comma));
  return std::unexpected(error_at_peek(syntax::trailing_characters));
}

std::expected<void, Error> Reader::finish() {
  if (skip_ws()) return std::unexpected(error_at_peek(syntax::trailing_characters));
  return {};
}

// ---- Whole values.

std::expected<Value, Error> Reader::read_value() {
  return read_value_inner();
}

std::expected<Value, Error> Reader::read_value_inner() {
  auto next = peek();
  if (!next) return std::unexpected(std::move(next.error()));
  switch (*next) {
    case Next::null:
      ++pos_;
      if (auto ok = parse_ident("ull"); !ok) return std::unexpected(std::move(ok.error()));
      return Value();
    case Next::boolean: {
      auto b = read_bool();
      if (!b) return std::unexpected(std::move(b.error()));
      return Value(*b);
    }
    case Next::number:
      return parse_number_value();
    case Next::string: {
      ++pos_;
      auto s = parse_string_body();
      if (!s) return std::unexpected(std::move(s.error()));
      return Value(std::string(*s));
    }
    case Next::array: {
      if (auto ok = begin_array(); !ok) return std::unexpected(std::move(ok.error()));
      // The elements wait on the reader's stack and move into a list of
      // their exact number at the end: one block per list, not a block per
      // doubling (a drawing's points are hundreds of thousands of lists of
      // two numbers).
      const std::size_t first = elements_.size();
      for (;;) {
        auto more = next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        auto item = read_value_inner();
        if (!item) return item;
        elements_.push_back(std::move(*item));
      }
      if (auto ok = end_array(); !ok) return std::unexpected(std::move(ok.error()));
      const auto from = elements_.begin() + static_cast<std::ptrdiff_t>(first);
      Array items(std::make_move_iterator(from), std::make_move_iterator(elements_.end()));
      elements_.erase(from, elements_.end());
      return Value(std::move(items));
    }
    case Next::object: {
      if (auto ok = begin_object(); !ok) return std::unexpected(std::move(ok.error()));
      Object members;
      for (;;) {
        auto key = next_key();
        if (!key) return std::unexpected(std::move(key.error()));
        if (!*key) break;
        std::string name(**key);
        if (auto ok = read_colon(); !ok) return std::unexpected(std::move(ok.error()));
        auto item = read_value_inner();
        if (!item) return item;
        members.insert_read(std::move(name), std::move(*item));
      }
      if (auto ok = end_object(); !ok) return std::unexpected(std::move(ok.error()));
      return Value(std::move(members));
    }
  }
  return Value();
}

std::expected<bool, Error> Reader::read_compact(std::string& out) {
  return read_compact_in(out, 0);
}

std::expected<bool, Error> Reader::read_compact_in(std::string& out, std::size_t objects) {
  auto next = peek();
  if (!next) return std::unexpected(std::move(next.error()));
  switch (*next) {
    case Next::null:
      ++pos_;
      if (auto ok = parse_ident("ull"); !ok) return std::unexpected(std::move(ok.error()));
      out += "null";
      return true;
    case Next::boolean: {
      auto b = read_bool();
      if (!b) return std::unexpected(std::move(b.error()));
      out += *b ? "true" : "false";
      return true;
    }
    case Next::number: {
      auto number = parse_number_value();
      if (!number) return std::unexpected(std::move(number.error()));
      if (number->is_float()) {
        write_f64(out, number->as_float());
      } else if (const auto i = number->as_i64(); i && *i < 0) {
        write_i64(out, *i);
      } else {
        write_u64(out, *number->as_u64());
      }
      return true;
    }
    case Next::string: {
      ++pos_;
      auto s = parse_string_body();
      if (!s) return std::unexpected(std::move(s.error()));
      write_string(out, *s);
      return true;
    }
    case Next::array: {
      if (auto ok = begin_array(); !ok) return std::unexpected(std::move(ok.error()));
      out += '[';
      for (bool first = true;; first = false) {
        auto more = next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        if (!first) out += ',';
        auto item = read_compact_in(out, objects);
        if (!item || !*item) return item;
      }
      if (auto ok = end_array(); !ok) return std::unexpected(std::move(ok.error()));
      out += ']';
      return true;
    }
    case Next::object: {
      if (auto ok = begin_object(); !ok) return std::unexpected(std::move(ok.error()));
      out += '{';
      // The names of this object, in the set kept for its depth among the
      // objects this value opened.
      if (names_.size() == objects) names_.emplace_back();
      names_[objects].clear();
      for (bool first = true;; first = false) {
        auto key = next_key();
        if (!key) return std::unexpected(std::move(key.error()));
        if (!*key) break;
        if (!names_[objects].add(**key)) return false;
        if (!first) out += ',';
        write_string(out, **key);
        out += ':';
        if (auto ok = read_colon(); !ok) return std::unexpected(std::move(ok.error()));
        auto item = read_compact_in(out, objects + 1);
        if (!item || !*item) return item;
      }
      if (auto ok = end_object(); !ok) return std::unexpected(std::move(ok.error()));
      out += '}';
      return true;
    }
  }
  return true;
}

std::expected<void, Error> Reader::skip_value() {
  if (skip_valid_value()) return {};
  return skip_value_general();
}

namespace {

// After the opening quote of a string: just past its closing quote, or null
// when the string is not well formed (the escapes are checked for form only,
// as skip_string_body does).
const char* skip_valid_string(const char* p, const char* end) {
  for (;;) {
    p = find_special(p, end);
    if (p == end) return nullptr;
    if (*p == '"') return p + 1;
    if (*p != '\\' || end - p < 2) return nullptr;
    if (is_single_escape(p[1])) {
      p += 2;
      continue;
    }
    if (p[1] != 'u' || end - p < 6) return nullptr;
    for (int i = 2; i < 6; ++i) {
      if (text::hex::value(p[i]) < 0) return nullptr;
    }
    p += 6;
  }
}

// Just past a well-formed number starting at `p`, or null.
const char* skip_valid_number(const char* p, const char* end) {
  if (p != end && *p == '-') ++p;
  if (p == end) return nullptr;
  if (*p == '0') {
    ++p;
    if (p != end && is_digit(*p)) return nullptr;
  } else if (*p >= '1' && *p <= '9') {
    while (p != end && is_digit(*p))
      ++p;
  } else {
    return nullptr;
  }
  if (p != end && *p == '.') {
    const char* const digits = ++p;
    while (p != end && is_digit(*p))
      ++p;
    if (p == digits) return nullptr;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    const char* const digits = p;
    while (p != end && is_digit(*p))
      ++p;
    if (p == digits) return nullptr;
  }
  return p;
}

// Just past `word` when the bytes at `p` spell it, or null.
const char* skip_word(const char* p, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - p) < word.size() ||
      std::memcmp(p, word.data(), word.size()) != 0) {
    return nullptr;
  }
  return p + word.size();
}

}  // namespace

// One loop over the whole value, its containers kept as bits on a small
// stack: no call, no error value per member or element. Whatever it does not
// take (a fault, or nesting deeper than it keeps) is left to the general
// code, which then reports the fault as it always does.
bool Reader::skip_valid_value() {
  const char* p = begin_ + pos_;
  const char* const end = end_;
  constexpr std::size_t kMaxOpen = 128;
  std::uint64_t objects[kMaxOpen / 64] = {0, 0};  // bit set: that open container is an object
  std::size_t open = 0;
  bool container = false;
  const auto blanks = [&] {
    while (p != end && is_ws(*p))
      ++p;
    return p != end;
  };
  const auto is_object = [&](std::size_t level) {
    return ((objects[level / 64] >> (level % 64)) & 1u) != 0;
  };
  // A member name and its colon.
  const auto name = [&] {
    if (!blanks() || *p != '"') return false;
    p = skip_valid_string(p + 1, end);
    if (p == nullptr || !blanks() || *p != ':') return false;
    ++p;
    return true;
  };
  for (;;) {
    // A value starts here.
    if (!blanks()) return false;
    bool closed = false;
    switch (*p) {
      case '"':
        p = skip_valid_string(p + 1, end);
        break;
      case '{':
      case '[': {
        if (open == kMaxOpen || depth_left_ <= open + 1) return false;
        const bool object = *p == '{';
        if (object) {
          objects[open / 64] |= std::uint64_t{1} << (open % 64);
        } else {
          objects[open / 64] &= ~(std::uint64_t{1} << (open % 64));
        }
        ++open;
        ++p;
        container = true;
        if (!blanks()) return false;
        if (*p == (object ? '}' : ']')) {
          ++p;
          --open;
          closed = true;
        } else if (object && !name()) {
          return false;
        }
        if (!closed) continue;
        break;
      }
      case 't':
        p = skip_word(p, end, "true");
        break;
      case 'f':
        p = skip_word(p, end, "false");
        break;
      case 'n':
        p = skip_word(p, end, "null");
        break;
      default:
        p = skip_valid_number(p, end);
        break;
    }
    if (p == nullptr) return false;
    // After a value: a separator and the next value, or closings.
    for (;;) {
      if (open == 0) {
        pos_ = static_cast<std::size_t>(p - begin_);
        if (container) first_ = false;
        return true;
      }
      if (!blanks()) return false;
      const bool object = is_object(open - 1);
      if (*p == ',') {
        ++p;
        if (object && !name()) return false;
        break;
      }
      if (*p != (object ? '}' : ']')) return false;
      ++p;
      --open;
    }
  }
}

std::expected<void, Error> Reader::skip_value_general() {
  auto next = peek();
  if (!next) return std::unexpected(std::move(next.error()));
  switch (*next) {
    case Next::null:
      ++pos_;
      return parse_ident("ull");
    case Next::boolean: {
      const bool t = begin_[pos_++] == 't';
      return parse_ident(t ? "rue" : "alse");
    }
    case Next::number:
      return skip_number();
    case Next::string:
      ++pos_;
      return skip_string_body();
    case Next::array:
    case Next::object:
      return skip_container();
  }
  return {};
}

std::expected<void, Error> Reader::skip_container() {
  if (begin_[pos_] == '[') {
    if (auto ok = begin_array(); !ok) return ok;
    for (;;) {
      auto more = next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      if (auto ok = skip_value_general(); !ok) return ok;
    }
    return end_array();
  }
  if (auto ok = begin_object(); !ok) return ok;
  for (;;) {
    // As next_key, but the name is only scanned.
    if (!skip_ws()) return std::unexpected(error_at_peek(syntax::eof_object));
    char c = begin_[pos_];
    if (c == '}') break;
    if (first_) {
      first_ = false;
    } else {
      if (c != ',') return std::unexpected(error_at_peek(syntax::expected_object_comma_or_end));
      ++pos_;
      if (!skip_ws()) return std::unexpected(error_at_peek(syntax::eof_value));
      c = begin_[pos_];
    }
    if (c != '"') {
      return std::unexpected(
          error_at_peek(c == '}' ? syntax::trailing_comma : syntax::key_must_be_string));
    }
    ++pos_;
    if (auto ok = skip_string_body(); !ok) return ok;
    if (auto ok = read_colon(); !ok) return ok;
    if (auto ok = skip_value_general(); !ok) return ok;
  }
  return end_object();
}

}  // namespace quillow_server::json
