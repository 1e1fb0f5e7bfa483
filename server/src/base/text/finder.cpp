#include "text/finder.hpp"

#include "text/finder_support.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace quillow_server::text {
namespace {

using finder_support::commonness;

}  // namespace

Finder::Finder(std::string term) : term_(std::move(term)) {
  if (term_.size() < 2) return;
  // The two rarest bytes (distinct positions; the earlier first on ties).
  first_ = 0;
  for (std::size_t i = 1; i < term_.size(); ++i) {
    if (commonness(static_cast<unsigned char>(term_[i])) <
        commonness(static_cast<unsigned char>(term_[first_])))
      first_ = i;
  }
  second_ = first_ == 0 ? 1 : 0;
  for (std::size_t i = 0; i < term_.size(); ++i) {
    if (i == first_) continue;
    if (commonness(static_cast<unsigned char>(term_[i])) <
        commonness(static_cast<unsigned char>(term_[second_])))
      second_ = i;
  }
}

AnyFinder::AnyFinder(const std::vector<std::string>& terms) {
  if (terms.size() > max_terms) throw std::invalid_argument("AnyFinder takes at most 4 terms");
  for (const std::string& term : terms) {
    finders_.emplace_back(term);
    longest_ = std::max(longest_, term.size());
  }
}

#if defined(__SSE2__)
// The block scan for exactly N terms, so that the loop over the terms is
// unrolled and the masks stay in registers. Returns the first verified
// position, or npos with `*scanned` set to where the blocks stopped.
template <std::size_t N>
std::size_t AnyFinder::find_blocks(std::string_view text, std::size_t* scanned) const {
  const char* const t = text.data();
  std::size_t i = 0;
  if (text.size() >= longest_ + 15) {
    __m128i first[N];
    __m128i second[N];
    for (std::size_t k = 0; k < N; ++k) {
      const Finder& f = finders_[k];
      first[k] = _mm_set1_epi8(f.term_[f.first_]);
      second[k] = _mm_set1_epi8(f.term_[f.second_]);
    }
    // Every position of a block can start every term: i + 15 <= size - longest.
    for (; i + 15 <= text.size() - longest_; i += 16) {
      __m128i hits = _mm_setzero_si128();
      for (std::size_t k = 0; k < N; ++k) {
        const Finder& f = finders_[k];
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + f.first_));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + f.second_));
        hits = _mm_or_si128(
            hits, _mm_and_si128(_mm_cmpeq_epi8(a, first[k]), _mm_cmpeq_epi8(b, second[k])));
      }
      for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0;
           mask &= mask - 1) {
        const auto at = i + static_cast<std::size_t>(__builtin_ctz(mask));
        for (const Finder& f : finders_) {
          if (std::memcmp(t + at, f.term_.data(), f.term_.size()) == 0) return at;
        }
      }
    }
  }
  *scanned = i;
  return std::string_view::npos;
}

#if defined(VELQUIN_FINDER_WIDE)
// The same scan over 32-byte blocks; compiled for AVX2 and only called when
// the processor has it.
template <std::size_t N>
__attribute__((target("avx2"))) std::size_t AnyFinder::find_wide_blocks(
    std::string_view text, std::size_t* scanned) const {
  const char* const t = text.data();
  std::size_t i = 0;
  if (text.size() >= longest_ + 31) {
    __m256i first[N];
    __m256i second[N];
    for (std::size_t k = 0; k < N; ++k) {
      const Finder& f = finders_[k];
      first[k] = _mm256_set1_epi8(f.term_[f.first_]);
      second[k] = _mm256_set1_epi8(f.term_[f.second_]);
    }
    // Every position of a block can start every term: i + 31 <= size - longest.
    for (; i + 31 <= text.size() - longest_; i += 32) {
      __m256i hits = _mm256_setzero_si256();
      for (std::size_t k = 0; k < N; ++k) {
        const Finder& f = finders_[k];
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i + f.first_));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i + f.second_));
        hits = _mm256_or_si256(hits, _mm256_and_si256(_mm256_cmpeq_epi8(a, first[k]),
                                                      _mm256_cmpeq_epi8(b, second[k])));
      }
      for (auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hits)); mask != 0;
           mask &= mask - 1) {
        const auto at = i + static_cast<std::size_t>(__builtin_ctz(mask));
        for (const Finder& f : finders_) {
          if (std::memcmp(t + at, f.term_.data(), f.term_.size()) == 0) return at;
        }
      }
    }
  }
  *scanned = i;
  return std::string_view::npos;
}

#endif

// The wide scan where it can run, then the 16-byte one over what it left.
template <std::size_t N>
std::size_t AnyFinder::find_n(std::string_view text, std::size_t* scanned) const {
  std::size_t wide = 0;
#if defined(VELQUIN_FINDER_WIDE)
  if (finder_support::has_avx2()) {
    const std::size_t found = find_wide_blocks<N>(text, &wide);
    if (found != std::string_view::npos) return found;
  }
#endif
  std::size_t rest = 0;
  const std::size_t found = find_blocks<N>(text.substr(wide), &rest);
  *scanned = wide + rest;
  return found == std::string_view::npos ? found : wide + found;
}
#endif

std::size_t AnyFinder::find(std::string_view text) const {
  constexpr std::size_t none = std::string_view::npos;
  std::size_t i = 0;
#if defined(__SSE2__)
  std::size_t found = none;
  switch (finders_.size()) {
    case 1:
      found = find_n<1>(text, &i);
      break;
    case 2:
      found = find_n<2>(text, &i);
      break;
    case 3:
      found = find_n<3>(text, &i);
      break;
    case 4:
      found = find_n<4>(text, &i);
      break;
    default:
      break;
  }
  if (found != none) return found;
#endif
  // The last positions, term by term.
  std::size_t best = none;
  const std::string_view rest = text.substr(std::min(i, text.size()));
  for (const Finder& f : finders_) {
    const std::size_t at = f.find(rest);
    if (at != none && i + at < best) best = i + at;
  }
  return best;
}

}  // namespace quillow_server::text
