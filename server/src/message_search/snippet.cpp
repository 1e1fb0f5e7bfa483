/*
 * Cuts a readable excerpt around a match. The text is split into characters, and the match's
 * character range is widened by up to `context_chars` characters on each side. Each widened edge
 * is then pulled back to a word boundary. Every white space character is shown as one space,
 * trailing or leading spaces are trimmed at the edges, and an ellipsis marks each side that was
 * cut short.
 */
#include "message_search/snippet.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "conversation/white_space.hpp"
#include "message_search/utf8.hpp"

namespace quillow_server::message_search::snippet {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // "…"

// The text split into characters: where each starts, and whether it is white space.
struct Characters {
  // Holds one more entry than `white`, so `offsets[i + 1] - offsets[i]` is always the byte length
  // of character i; `piece` depends on this.
  std::vector<std::size_t> offsets;  // one per character, plus the text's end
  std::vector<bool> white;
};

// A byte sequence that does not decode still counts as one character of `d.length` bytes, and it
// is never white space.
Characters characters_of(std::string_view text) {
  Characters out;
  out.offsets.reserve(text.size() + 1);
  out.white.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const utf8::Decoded d = utf8::decode(text, at);
    out.offsets.push_back(at);
    out.white.push_back(d.valid && conversation::is_white_space(d.c));
    at += d.length;
  }
  out.offsets.push_back(text.size());
  return out;
}

// Characters [from, to) of the text with every white space written as one space.
std::string piece(std::string_view text, const Characters& chars, std::size_t from,
                  std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (chars.white[i]) {
      out.push_back(' ');
    } else {
      out.append(text.substr(chars.offsets[i], chars.offsets[i + 1] - chars.offsets[i]));
    }
  }
  return out;
}

}  // namespace

contract::Snippet snippet(std::string_view text, fold::MatchRange range) {
  const Characters chars = characters_of(text);
  const std::size_t length = chars.white.size();
  // Clamping is done in characters. With 8 characters and a range of {5, 3}, s = 5 and e = max(5,
  // 3) = 5, so the match comes out empty instead of reversed.
  const std::size_t s = std::min(range.start, length);
  const std::size_t e = std::max(s, std::min(range.end, length));

  std::size_t lo = 0;
  // The left edge starts just after the first white space within the `context_chars` characters
  // before the match, so a partly shown word is dropped. When that window holds no white space,
  // the cut falls mid-word at `s - context_chars`.
  if (s > context_chars) {
    lo = s - context_chars;
    for (std::size_t i = s - context_chars; i < s; ++i) {
      if (chars.white[i]) {
        lo = i + 1;
        break;
      }
    }
  }
  std::size_t hi = length;
  // The right edge ends at the last white space within `context_chars` characters after the match.
  // `hi` then points at that white space, so it is left out of `after`.
  if (e + context_chars < length) {
    hi = e + context_chars;
    for (std::size_t i = e + context_chars; i > e; --i) {
      if (chars.white[i - 1]) {
        hi = i - 1;
        break;
      }
    }
  }

  contract::Snippet out;
  std::string before = piece(text, chars, lo, s);
  // Leading spaces of the context are dropped. When the context is nothing but spaces, only the
  // ellipsis (if any) remains.
  const std::size_t kept = before.find_first_not_of(' ');
  if (lo > 0) out.before = kEllipsis;
  if (kept != std::string::npos) out.before.append(before, kept);
  out.match = piece(text, chars, s, e);
  out.after = piece(text, chars, e, hi);
  const std::size_t last = out.after.find_last_not_of(' ');
  out.after.resize(last == std::string::npos ? 0 : last + 1);
  if (hi < length) out.after.append(kEllipsis);
  return out;
}

}  // namespace quillow_server::message_search::snippet
