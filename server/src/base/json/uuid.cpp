/*
 * Parses and writes 128-bit UUIDs as text and makes random ones. Parse picks a form by the text's
 * length and first character, and decode reads its hex pairs into 16 bytes. Only when that fails
 * does fault scan the text again, to name its first fault for the error. Writing goes through
 * put_hyphenated, into space that append_with sizes up front. The std::hash specialisation mixes
 * the two 8-byte halves of the bytes.
 */
#include "json/uuid.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "json/writer.hpp"
#include "text/hex.hpp"
#include "text/utf8.hpp"

namespace quillow_server::json {

namespace {

// Only `a` is folded to lower case, so `b` must already be lower case, as kUrnPrefix is.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

constexpr std::string_view kUrnPrefix = "urn:uuid:";

// 32 hexadecimal digits (hyphens at 8, 13, 18, 23 when `hyphenated`).
std::optional<Uuid::Bytes> decode(std::string_view s, bool hyphenated) {
  // The bytes are filled from the front, and `out` counts how many are set.
  Uuid::Bytes bytes{};
  std::size_t out = 0;
  for (std::size_t i = 0; i < s.size();) {
    // The hyphen positions are indices into the 36-character form, so `s` must start at the first
    // hex digit, with braces or prefix already cut off.
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (s[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = text::hex::value(s[i]);
    // A lone last digit has no partner, so `lo` is -1 and the text is refused.
    const int lo = i + 1 < s.size() ? text::hex::value(s[i + 1]) : -1;
    if (hi < 0 || lo < 0 || out >= 16) return std::nullopt;
    // The pair "a3" gives (10 << 4) | 3 = 0xa3.
    bytes[out++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  // A text that ends before 16 bytes are read is refused here.
  if (out != 16) return std::nullopt;
  return bytes;
}

// The first fault of a text that is none of the four forms. The order of the
// checks follows the de-facto reader the clients know these texts from.
std::string fault(std::string_view input) {
  std::string_view body = input;
  std::size_t offset = 0;
  bool simple = true;
  // The braces or prefix are cut off so that the group checks below see the same body in every
  // form. Offset moves reported positions back onto the whole text.
  if (input.size() >= 2 && input.front() == '{' && input.back() == '}') {
    body = input.substr(1, input.size() - 2);
    offset = 1;
    simple = false;
  } else if (input.size() >= kUrnPrefix.size() &&
             iequals(input.substr(0, kUrnPrefix.size()), kUrnPrefix)) {
    body = input.substr(kUrnPrefix.size());
    offset = kUrnPrefix.size();
    simple = false;
  }
  std::size_t hyphens = 0;
  // These are the body positions of the first four hyphens. Any hyphens after the fourth are only
  // counted.
  std::size_t bounds[4] = {0, 0, 0, 0};
  // Positions count bytes from 1 over the whole text.
  for (std::size_t i = 0; i < body.size();) {
    const auto c = static_cast<unsigned char>(body[i]);
    if (c >= 0x80) {
      // Name the whole character (its UTF-8 bytes).
      const std::size_t len = text::utf8::decode(body, i).length;
      return "invalid character: found `" + std::string(body.substr(i, len)) + "` at " +
             std::to_string(i + offset + 1);
    }
    if (c == '-') {
      // Hyphens past the fourth still raise the count, so the group count below reports them.
      if (hyphens < 4) bounds[hyphens] = i;
      ++hyphens;
    } else if (text::hex::value(static_cast<char>(c)) < 0) {
      return "invalid character: found `" + std::string(1, static_cast<char>(c)) + "` at " +
             std::to_string(i + offset + 1);
    }
    ++i;
  }
  // A plain text of hex digits only can fail just by its length. For example, 35 digits gives
  // "found 35".
  if (hyphens == 0 && simple) return "invalid length: found " + std::to_string(input.size());
  if (hyphens != 4) return "invalid group count: expected 5, found " + std::to_string(hyphens + 1);
  static constexpr std::size_t kStarts[5] = {0, 9, 14, 19, 24};
  static constexpr std::size_t kLengths[5] = {8, 4, 4, 4, 12};
  for (std::size_t g = 0; g < 4; ++g) {
    // Group g+1 starts at kStarts[g+1], so hyphen g must sit just before it: at 8, 13, 18 or 23.
    if (bounds[g] != kStarts[g + 1] - 1) {
      // This is the distance from the previous hyphen, or from the start. For example, a first
      // hyphen at 7 gives group 0 a length of 7.
      const std::size_t found = bounds[g] - (g == 0 ? 0 : bounds[g - 1] + 1);
      return "invalid group length in group " + std::to_string(g) + ": expected " +
             std::to_string(kLengths[g]) + ", found " + std::to_string(found);
    }
  }
  // All four hyphens are in place here, so the body is at least 24 bytes long and only the last
  // group's length can be wrong.
  return "invalid group length in group 4: expected 12, found " +
         std::to_string(body.size() - kStarts[4]);
}

}  // namespace

std::expected<Uuid, std::string> Uuid::parse(std::string_view text) {
  std::optional<Bytes> bytes;
  if (text.size() == 32) {
    bytes = decode(text, false);
  } else if (text.size() == 36) {
    bytes = decode(text, true);
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    bytes = decode(text.substr(1, 36), true);
  } else if (text.size() == 45 && iequals(text.substr(0, kUrnPrefix.size()), kUrnPrefix)) {
    bytes = decode(text.substr(kUrnPrefix.size()), true);
  }
  if (bytes) return Uuid(*bytes);
  return std::unexpected("UUID parsing failed: " + fault(text));
}

Uuid Uuid::random_v4() {
  // sodium_init returns 1 when it is already initialised, so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  Bytes b;
  randombytes_buf(b.data(), b.size());
  // The high nibble of byte 6 is set to 4 and its low nibble kept.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  // The top two bits of byte 8 become 10, and its low six bits are kept.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return Uuid(b);
}

namespace {

// The 36 characters of the hyphenated form, from `at`.
void put_hyphenated(char* at, const std::array<std::uint8_t, 16>& bytes) {
  for (std::size_t i = 0; i < 16; ++i) {
    // A hyphen comes before bytes 4, 6, 8 and 10, which gives groups of 8, 4, 4, 4 and 12 digits:
    // exactly 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) *at++ = '-';
    *at++ = text::hex::digit(bytes[i] >> 4);
    *at++ = text::hex::digit(bytes[i] & 0xf);
  }
}

}  // namespace

void Uuid::write(std::string& out) const {
  // The lambda fills all 36 bytes it is handed.
  append_with(out, 36, [this](char* at) { put_hyphenated(at, bytes_); });
}

void Uuid::write_quoted(std::string& out) const {
  append_with(out, 38, [this](char* at) {
    at[0] = '"';
    put_hyphenated(at + 1, bytes_);
    // Index 37 is the last of the 38 bytes, just past the 36 digits written from index 1.
    at[37] = '"';
  });
}

std::string Uuid::to_string() const {
  std::string out;
  out.reserve(36);
  write(out);
  return out;
}

}  // namespace quillow_server::json

std::size_t std::hash<quillow_server::json::Uuid>::operator()(
    const quillow_server::json::Uuid& u) const noexcept {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  // memcpy reads the halves without needing the bytes to be aligned.
  std::memcpy(&a, u.bytes().data(), 8);
  std::memcpy(&b, u.bytes().data() + 8, 8);
  // The second half is multiplied before the xor, so two equal halves do not cancel to zero.
  return static_cast<std::size_t>(a ^ (b * 0x9e3779b97f4a7c15ULL));
}
