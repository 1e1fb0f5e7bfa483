#pragma once

// A substring finder for a fixed term searched in many texts: the markers of
// the transcript pre-filters over megabytes of raw lines, and query terms
// over every indexed message. glibc's memmem prepares a table on every call
// and steps through the text a few bytes at a time; this finder prepares its
// term once and tests 16 positions at a time: two bytes of the term, chosen
// among its rarest, must both match before the whole term is compared.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillow_server::text {

// The position of the last `byte` in `text`, or npos. Readers that walk
// backwards (line starts, the last complete line of a chunk) search megabytes
// this way, so it uses the C library's backwards search where there is one.
// Pure; any thread.
inline std::size_t find_last_byte(std::string_view text, char byte) {
#if defined(__GLIBC__)
  if (text.empty()) return std::string_view::npos;
  const void* hit = ::memrchr(text.data(), byte, text.size());
  return hit == nullptr ? std::string_view::npos
                        : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
#else
  return text.rfind(byte);
#endif
}

class Finder {
 public:
  explicit Finder(std::string term);

  const std::string& term() const { return term_; }

  // The byte position of the first occurrence of the term in `text`, or
  // npos. An empty term is found at 0. Pure; any thread.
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
    const __m128i first = _mm_set1_epi8(term_[first_]);
    const __m128i second = _mm_set1_epi8(term_[second_]);
    // The loads read [i + first_, i + first_ + 16) and the same from second_;
    // both lie below i + n + 15 <= text.size() while i + 16 <= last_start + 1.
    for (; i + 16 <= last_start + 1; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + first_));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + second_));
      auto mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
      while (mask != 0) {
        const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
        if (std::memcmp(t + i + bit, term_.data(), n) == 0) return i + bit;
        mask &= mask - 1;
      }
    }
#endif
    for (; i <= last_start; ++i) {
      if (t[i + first_] == term_[first_] && t[i + second_] == term_[second_] &&
          std::memcmp(t + i, term_.data(), n) == 0) {
        return i;
      }
    }
    return std::string_view::npos;
  }

  bool in(std::string_view text) const {
    return find(text) != std::string_view::npos;
  }

 private:
  friend class AnyFinder;

  std::string term_;
  std::size_t first_ = 0;  // positions of the two bytes tested first
  std::size_t second_ = 0;
};

// Several terms searched in one pass over the text: where a scan needs to
// know whether any of a few markers occurs, one pass reads the bytes once
// instead of once per marker. The transcript pre-filters run it over every
// byte read, so it tests 32 positions at a time where the processor has AVX2
// (checked once at run time; the build targets plain x86-64).
class AnyFinder {
 public:
  static constexpr std::size_t max_terms = 4;

  // REQUIRES: at most max_terms terms (more is a programming error and
  // throws), each of at least two bytes.
  explicit AnyFinder(const std::vector<std::string>& terms);

  // The byte position of the first occurrence of any of the terms, or npos.
  // Pure; any thread.
  std::size_t find(std::string_view text) const;

  bool in(std::string_view text) const { return find(text) != std::string_view::npos; }

 private:
  template <std::size_t N>
  std::size_t find_blocks(std::string_view text, std::size_t* scanned) const;
  // As find_blocks, 32 positions at a time, where the processor has AVX2.
  template <std::size_t N>
  std::size_t find_wide_blocks(std::string_view text, std::size_t* scanned) const;
  template <std::size_t N>
  std::size_t find_n(std::string_view text, std::size_t* scanned) const;

  std::vector<Finder> finders_;
  std::size_t longest_ = 0;
};

}  // namespace quillow_server::text
