#include "message_search/snippet.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace quillow_server::message_search::snippet {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // "…"

// The characters of the text in a window [first, first + count) of character
// positions: where each starts (plus where the window ends), and whether it is
// white space. Only the window is kept, so a snippet of a huge message costs
// no more memory than its context.
struct Characters {
  std::size_t first = 0;
  std::vector<std::size_t> offsets;
  std::vector<bool> white;

  std::size_t offset(std::size_t i) const { return offsets[i - first]; }
  bool is_white(std::size_t i) const { return white[i - first]; }
};

Characters characters_of(std::string_view text, std::size_t first, std::size_t end) {
  Characters out;
  out.first = first;
  out.offsets.reserve(end - first + 1);
  out.white.reserve(end - first);
  std::size_t at = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const text::utf8::Decoded d = text::utf8::decode(text, at);
    if (i >= first) {
      out.offsets.push_back(at);
      out.white.push_back(d.valid && text::is_white_space(d.c));
    }
    at += d.length;
  }
  out.offsets.push_back(at);
  return out;
}

// Characters [from, to) of the text with every white space written as one space.
std::string piece(std::string_view text, const Characters& chars, std::size_t from,
                  std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (chars.is_white(i)) {
      out.push_back(' ');
    } else {
      out.append(text.substr(chars.offset(i), chars.offset(i + 1) - chars.offset(i)));
    }
  }
  return out;
}

}  // namespace

contract::Snippet snippet(std::string_view text, fold::MatchRange range) {
  const std::size_t length = text::utf8::count(text);
  const std::size_t s = std::min(range.start, length);
  const std::size_t e = std::max(s, std::min(range.end, length));
  const Characters chars = characters_of(text, s > context_chars ? s - context_chars : 0,
                                         std::min(length, e + context_chars));

  std::size_t lo = 0;
  if (s > context_chars) {
    lo = s - context_chars;
    for (std::size_t i = s - context_chars; i < s; ++i) {
      if (chars.is_white(i)) {
        lo = i + 1;
        break;
      }
    }
  }
  std::size_t hi = length;
  if (e + context_chars < length) {
    hi = e + context_chars;
    for (std::size_t i = e + context_chars; i > e; --i) {
      if (chars.is_white(i - 1)) {
        hi = i - 1;
        break;
      }
    }
  }

  contract::Snippet out;
  std::string before = piece(text, chars, lo, s);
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
