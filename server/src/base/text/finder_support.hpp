#pragma once

// What the finders of this module share: how common a byte is in transcripts
// (to test the rarest bytes of a term first) and whether the processor has
// AVX2 (to scan 32 positions at a time).

#include <string_view>

namespace quillow_server::text::finder_support {

// Bytes roughly from the most to the least frequent in transcripts (JSON
// punctuation, English prose, code); bytes not listed are rarer than all.
inline constexpr std::string_view by_frequency =
    " e\"tao:,insrhldcu{}mpfgwy.b_0v1k2-x/\\3j49q5678z\n()=;[]<>'T*SACEIRNOLDMP#&!?|+";

// Higher for more common bytes; -1 for the bytes not listed.
inline int commonness(unsigned char b) {
  const std::size_t at = by_frequency.find(static_cast<char>(b));
  return at == std::string_view::npos ? -1 : static_cast<int>(by_frequency.size() - at);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VELQUIN_FINDER_WIDE 1
inline bool has_avx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

}  // namespace quillow_server::text::finder_support
