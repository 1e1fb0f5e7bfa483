#pragma once

// The one small UTF-8 toolkit: checking, stepping through characters,
// writing them, counting them, and making text out of bytes that may not be
// UTF-8 at all (file names, raw transcript lines).
//
// Every function steps through malformed input the same way: a byte that
// does not start a well-formed sequence counts as one character of its own.
// So positions counted here always agree with each other, also on bad input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillow_server::text::utf8 {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF). Runs of ASCII are checked 16 bytes at a time.
bool is_valid(std::string_view bytes);

// One character read from text.
struct Decoded {
  char32_t c = 0;           // the code point; for a malformed byte, that byte's value
  std::uint8_t length = 1;  // its bytes
  bool valid = true;        // false for a malformed byte
};

// The character starting at `text[at]`. REQUIRES: at < text.size().
Decoded decode(std::string_view text, std::size_t at);

// Appends the UTF-8 form of `c`. REQUIRES: `c` is a Unicode scalar value.
void append(std::string& out, char32_t c);

// The number of characters in `text`.
std::size_t count(std::string_view text);

// `bytes` as text: every maximal malformed subsequence becomes one U+FFFD
// (the substitution of the Unicode standard, as most decoders do it).
std::string lossy(std::string_view bytes);

}  // namespace quillow_server::text::utf8
