#include "message_search/fold.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The length of the run of ASCII bytes at the start of `text`.
std::size_t ascii_run(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= text.size(); i += 16) {
    const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    if (high != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
  }
#endif
  while (i < text.size() && s[i] < 0x80)
    ++i;
  return i;
}

// Lowercases the ASCII letters of `bytes` (all ASCII) in place.
void lower_ascii(char* bytes, std::size_t size) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i before_a = _mm_set1_epi8('A' - 1);
  const __m128i after_z = _mm_set1_epi8('Z' + 1);
  const __m128i to_lower = _mm_set1_epi8('a' - 'A');
  for (; i + 16 <= size; i += 16) {
    auto* p = reinterpret_cast<__m128i*>(bytes + i);
    const __m128i x = _mm_loadu_si128(p);
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(x, before_a), _mm_cmpgt_epi8(after_z, x));
    _mm_storeu_si128(p, _mm_add_epi8(x, _mm_and_si128(upper, to_lower)));
  }
#endif
  for (; i < size; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 'A' && b <= 'Z') bytes[i] = static_cast<char>(b + ('a' - 'A'));
  }
}

}  // namespace

std::string fold(std::string_view text) {
  std::string out;
  fold_into(text, out);
  return out;
}

void fold_into(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    // Prose is mostly ASCII: its runs are copied and lowercased in bulk.
    if (const std::size_t run = ascii_run(text.substr(at)); run > 0) {
      const std::size_t from = out.size();
      out.append(text.substr(at, run));
      lower_ascii(out.data() + from, run);
      at += run;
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
