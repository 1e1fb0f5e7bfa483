#pragma once

// A substring finder for one term searched in many short texts (a search
// tests every indexed message). glibc's memmem prepares a table on every
// call, which costs more than the scan of a typical message; this finder
// prepares nothing per text and tests 16 positions at a time: the first and
// last byte of the term must both match before the bytes between are
// compared.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillow_server::message_search {

class Finder {
 public:
  explicit Finder(std::string term) : term_(std::move(term)) {}

  const std::string& term() const { return term_; }

  // The byte position of the first occurrence of the term in `text`, or
  // npos. An empty term is found at 0.
  std::size_t find(std::string_view text) const {
    const std::size_t n = term_.size();
    if (n == 0) return 0;
    if (text.size() < n) return std::string_view::npos;
    const char* const t = text.data();
    if (n == 1) {
      const void* hit = std::memchr(t, term_[0], text.size());
      return hit == nullptr ? std::string_view::npos
                            : static_cast<std::size_t>(static_cast<const char*>(hit) - t);
    }
    const std::size_t last_start = text.size() - n;  // the last position a match can start at
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(term_[0]);
    const __m128i last = _mm_set1_epi8(term_[n - 1]);
    // Loads read [i, i + 16) and [i + n - 1, i + n + 15): both inside the text.
    for (; i + 16 <= last_start + 1; i += 16) {
      const __m128i at_first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
      const __m128i at_last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + n - 1));
      auto mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(at_first, first),
                                          _mm_cmpeq_epi8(at_last, last))));
      while (mask != 0) {
        const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
        if (std::memcmp(t + i + bit + 1, term_.data() + 1, n - 2) == 0) return i + bit;
        mask &= mask - 1;
      }
    }
#endif
    for (; i <= last_start; ++i) {
      if (t[i] == term_[0] && t[i + n - 1] == term_[n - 1] &&
          std::memcmp(t + i + 1, term_.data() + 1, n - 2) == 0) {
        return i;
      }
    }
    return std::string_view::npos;
  }

  bool in(std::string_view text) const { return find(text) != std::string_view::npos; }

 private:
  std::string term_;
};

}  // namespace quillow_server::message_search
