#pragma once

// Hexadecimal digits, both ways: the one place that knows their values.
// Readers of JSON escapes, UUIDs and percent-encoded queries take digits of
// either case; everything this system writes uses lower case.

#include <cstdint>
#include <string>
#include <string_view>

namespace quillow_server::text::hex {

// The value of one hexadecimal digit (0-9, a-f, A-F), or -1 for any other byte.
constexpr int value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The lower-case digit of `nibble`. REQUIRES: nibble < 16.
constexpr char digit(unsigned nibble) {
  return "0123456789abcdef"[nibble & 0xF];
}

// Appends each byte of `bytes` as two lower-case digits.
inline void append(std::string& out, std::string_view bytes) {
  for (const char b : bytes) {
    const auto u = static_cast<unsigned char>(b);
    out += digit(u >> 4);
    out += digit(u & 0xF);
  }
}

}  // namespace quillow_server::text::hex
