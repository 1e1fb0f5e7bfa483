/*
 * Trims Unicode White_Space from both ends of UTF-8 text. It decodes one code point at a time from
 * the front, then steps back over continuation bytes from the end, and stops at the first
 * character that is_white_space rejects.
 */
#include "conversation/white_space.hpp"

#include <cstddef>

namespace quillow_server::conversation {
namespace {

// The code point starting at `text[at]` and its length in bytes.
struct Decoded {
  char32_t c;
  std::size_t length;
};

Decoded decode_at(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text decodes as U+FFFD with length 1, which is not white
  // space, so trimming stops there.
  if (at + length > text.size()) return {0xFFFD, 1};
  char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t i = 1; i < length; ++i)
    c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return {c, length};
}

}  // namespace

bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode_at(text, begin);
    if (!is_white_space(d.c)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    // Never steps below begin. For "ab" followed by U+3000 (5 bytes), start steps back from 4 to
    // the lead byte at 2, and end becomes 2.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    const Decoded d = decode_at(text, start);
    if (!is_white_space(d.c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace quillow_server::conversation
