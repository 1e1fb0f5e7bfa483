/*
 * Trims white space from both ends of UTF-8 text, decoding one character at a time with
 * utf8::decode; any malformed byte ends the trim on that side.
 */
#include "text/white_space.hpp"

#include "text/utf8.hpp"

#include <cstddef>

namespace quillow_server::text {
bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const utf8::Decoded d = utf8::decode(text, begin);
    if (!d.valid || !is_white_space(d.c)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    // Steps back over continuation bytes to the start of the last character; a stray continuation
    // byte decodes as invalid and stops the trim.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    const utf8::Decoded d = utf8::decode(text, start);
    if (!d.valid || !is_white_space(d.c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace quillow_server::text
