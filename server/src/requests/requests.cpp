/*
 * Gives a one-line preview of a text: the first line that is not blank once Unicode white space is
 * trimmed from both ends. That line is cut to first_line_limit code points, with "…" appended when
 * it is longer. Lines split on "\n" only, and a "\r" before it is white space, so it is trimmed
 * away.
 */
#include "requests/requests.hpp"

#include <cstddef>
#include <utility>

namespace quillow_server::requests {
namespace {

// True for the 10xxxxxx bytes that continue a UTF-8 sequence; skipping them counts code points or
// finds a sequence's lead byte.
bool is_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The code points with the Unicode White_Space property (Unicode 15).
bool is_white_space(char32_t c) {
  // Tab through carriage return, and space; no code point from 0x21 to 0x84 qualifies.
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at `text[at]` (valid UTF-8) and its byte length.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text reads as U+FFFD, one byte long, so the scan still
  // advances.
  if (at + length > text.size()) return {0xFFFD, 1};
  char32_t c = length == 1   ? lead
               : length == 2 ? (lead & 0x1F)
               : length == 3 ? (lead & 0x0F)
                             : (lead & 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  return {c, length};
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto [c, length] = decode_at(text, begin);
    if (!is_white_space(c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back over continuation bytes to the lead byte of the last code point before end.
    std::size_t start = end - 1;
    while (start > begin && is_continuation(text[start]))
      --start;
    if (!is_white_space(decode_at(text, start).first)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// The byte length of the first `count` characters of `line`, or nullopt when
// the line holds no more than `count` characters.
std::optional<std::size_t> cut_after(std::string_view line, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (is_continuation(line[i])) continue;
    // Reached at the lead byte of character count+1, so i is the byte length of the first count
    // characters; count 3 on "abcd" returns 3, while "abc" ends the loop and gives nullopt.
    if (seen == count) return i;
    ++seen;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> first_line(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  while (true) {
    const std::size_t newline = rest.find('\n');
    const std::string_view line = trim_white_space(rest.substr(0, newline));
    if (!line.empty()) {
      const auto cut = cut_after(line, first_line_limit);
      if (!cut) return std::string(line);
      std::string shown(line.substr(0, *cut));
      shown += "\u2026";
      return shown;
    }
    if (newline == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(newline + 1);
  }
}

}  // namespace quillow_server::requests
