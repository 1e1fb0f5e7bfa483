#include "message_search/fold.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>

#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace quillow_server::message_search::fold {
namespace {

char32_t fold_char(char32_t c) {
  // The Turkish dotted and dotless i fold to the plain i whatever the locale,
  // so "İstanbul", "ISTANBUL" and "istanbul" all find each other. (U+0130 is
  // also the one character whose full lowercase mapping has two characters.)
  if (c == 0x130 || c == 0x131) return U'i';
  // ICU's simple lowercase mapping equals the first character of the full
  // mapping for every other code point.
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

}  // namespace

std::string fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b));
      ++at;
      continue;
    }
    const text::utf8::Decoded d = text::utf8::decode(text, at);
    if (d.valid) {
      text::utf8::append(out, fold_char(d.c));
    } else {
      out.push_back(text[at]);
    }
    at += d.length;
  }
  return out;
}

Query::Query(std::string_view text) {
  const std::string folded = fold(text);
  std::size_t word = 0;
  std::size_t at = 0;
  while (at < folded.size()) {
    const text::utf8::Decoded d = text::utf8::decode(folded, at);
    if (d.valid && text::is_white_space(d.c)) {
      if (at > word) terms.emplace_back(folded.substr(word, at - word));
      word = at + d.length;
    }
    at += d.length;
  }
  if (folded.size() > word) terms.emplace_back(folded.substr(word));
}

std::optional<MatchRange> Query::first_match(std::string_view folded) const {
  std::optional<std::size_t> best_at;
  const std::string* best_term = nullptr;
  for (const std::string& term : terms) {
    // Only an occurrence that starts earlier than the candidate can win.
    const std::size_t limit =
        best_at ? std::min(folded.size(), *best_at + term.size() - 1) : folded.size();
    const void* found = memmem(folded.data(), limit, term.data(), term.size());
    if (found == nullptr) continue;
    const auto position = static_cast<std::size_t>(static_cast<const char*>(found) - folded.data());
    if (!best_at || position < *best_at) {
      best_at = position;
      best_term = &term;
    }
  }
  if (!best_at) return std::nullopt;
  const std::size_t start = text::utf8::count(folded.substr(0, *best_at));
  return MatchRange{start, start + text::utf8::count(*best_term)};
}

}  // namespace quillow_server::message_search::fold
