#include "text/line_markers.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "text/finder_support.hpp"

#if defined(VELQUIN_FINDER_WIDE)
#include <immintrin.h>
#endif

namespace quillow_server::text {
namespace {

constexpr std::size_t kWindow = 3;  // bytes of each marker tested at once

// Whether the `n` bytes at `a` and `b` are equal (n >= 3): a few word
// compares inline, for the markers' short texts tested at every fitting
// window, instead of a library call each.
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  const auto word = [](const char* p, auto size) {
    decltype(size) v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      if (word(a + i, std::uint64_t{}) != word(b + i, std::uint64_t{})) return false;
    }
    return word(a + n - 8, std::uint64_t{}) == word(b + n - 8, std::uint64_t{});
  }
  if (n >= 4) {
    return word(a, std::uint32_t{}) == word(b, std::uint32_t{}) &&
           word(a + n - 4, std::uint32_t{}) == word(b + n - 4, std::uint32_t{});
  }
  return std::memcmp(a, b, n) == 0;
}

// The three consecutive bytes of `marker` that are rarest together.
std::size_t rarest_window(std::string_view marker) {
  std::size_t best = 0;
  int best_score = 0;
  for (std::size_t at = 0; at + kWindow <= marker.size(); ++at) {
    int score = 0;
    for (std::size_t j = 0; j < kWindow; ++j)
      score += finder_support::commonness(static_cast<unsigned char>(marker[at + j]));
    if (at == 0 || score < best_score) {
      best = at;
      best_score = score;
    }
  }
  return best;
}

}  // namespace

// Turns marker occurrences into marked lines. Occurrences must come in line
// order (within a line, any order); each line is delimited once, when its
// first occurrence comes, by searching back and forth for its newlines.
class LineMarkers::Lines {
 public:
  Lines(std::string_view run, std::vector<MarkedLine>& out) : run_(run), out_(out) {}
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

  // Marker `bit` occurs at byte `at`.
  void found(std::size_t at, std::uint32_t bit) {
    if (open_ && at < line_.end) {
      line_.found |= bit;
      return;
    }
    std::size_t from = 0;
    if (open_) {
      out_.push_back(line_);
      from = line_.end + 1;
    }
    // No newline lies between the end of the last marked line and `at`
    // unless it ends an unmarked line: the last one before `at` is its line's
    // start.
    const std::size_t before = find_last_byte(run_.substr(from, at - from), '\n');
    line_.begin = before == std::string_view::npos ? from : from + before + 1;
    const void* after = std::memchr(run_.data() + at, '\n', run_.size() - at);
    line_.end = after == nullptr
                    ? run_.size()
                    : static_cast<std::size_t>(static_cast<const char*>(after) - run_.data());
    line_.found = bit;
    open_ = true;
  }

  void finish() {
    if (open_) out_.push_back(line_);
    open_ = false;
  }

 private:
  std::string_view run_;
  std::vector<MarkedLine>& out_;
  MarkedLine line_;
  bool open_ = false;
};

LineMarkers::LineMarkers(const std::vector<std::string>& markers) {
  if (markers.empty() || markers.size() > max_markers) {
    throw std::invalid_argument("LineMarkers takes one to eight markers");
  }
  for (const std::string& bytes : markers) {
    if (bytes.size() < kWindow || bytes.find('\n') != std::string::npos) {
      throw std::invalid_argument("a line marker has at least three bytes and no newline");
    }
    const std::size_t window = rarest_window(bytes);
    const auto bit = static_cast<std::uint8_t>(1u << markers_.size());
    for (std::size_t j = 0; j < kWindow; ++j) {
      const auto b = static_cast<unsigned char>(bytes[window + j]);
      low_[j][b & 0x0F] |= bit;
      high_[j][b >> 4] |= bit;
    }
    markers_.push_back(Marker{bytes, window, Finder(bytes)});
  }
}

void LineMarkers::mark(std::string_view run, std::vector<MarkedLine>& out) const {
  static const Path fastest = available(Path::avx2) ? Path::avx2 : Path::each;
  mark_along(fastest, run, out);
}

bool LineMarkers::available(Path path) {
  switch (path) {
    case Path::each:
      return true;
#if defined(VELQUIN_FINDER_WIDE)
    case Path::avx2:
      return finder_support::has_avx2();
#else
    default:
      return false;
#endif
  }
  return false;
}

void LineMarkers::mark_along(Path path, std::string_view run, std::vector<MarkedLine>& out) const {
  switch (path) {
#if defined(VELQUIN_FINDER_WIDE)
    case Path::avx2:
      mark_256(run, out);
      return;
#endif
    default:
      mark_each(run, out);
      return;
  }
}

void LineMarkers::mark_each(std::string_view run, std::vector<MarkedLine>& out) const {
  // Each marker's first occurrence in each line, then all of them in run
  // order.
  std::vector<std::pair<std::size_t, std::uint32_t>> found;
  for (std::size_t k = 0; k < markers_.size(); ++k) {
    std::size_t from = 0;
    while (from < run.size()) {
      const std::size_t hit = markers_[k].finder.find(run.substr(from));
      if (hit == std::string_view::npos) break;
      found.emplace_back(from + hit, 1u << k);
      const std::size_t end = run.find('\n', from + hit);
      if (end == std::string_view::npos) break;
      from = end + 1;
    }
  }
  std::sort(found.begin(), found.end());
  Lines lines(run, out);
  for (const auto& [at, bit] : found)
    lines.found(at, bit);
  lines.finish();
}

#if defined(VELQUIN_FINDER_WIDE)
// The state of one vector pass: the line being read (from its start up to
// the position reached), the markers found in it so far.
class LineMarkers::Pass {
 public:
  Pass(const LineMarkers& markers, std::string_view run, std::vector<MarkedLine>& out)
      : markers_(markers.markers_), t_(run.data()), size_(run.size()), out_(out) {}

  // The "\n" at `at` ends the line.
  void newline(std::size_t at) {
    if (found_ != 0) out_.push_back(MarkedLine{begin_, at, found_});
    begin_ = at + 1;
    found_ = 0;
  }

  // The markers (`candidates`, bits) whose three tested bytes stand at `q`:
  // each is compared whole where it fits in the run. A marker holds no "\n",
  // so one found lies in the line being read.
  void window(std::size_t q, unsigned candidates) {
    for (; candidates != 0; candidates &= candidates - 1) {
      const auto k = static_cast<std::size_t>(__builtin_ctz(candidates));
      const Marker& m = markers_[k];
      if (q < m.window) continue;
      const std::size_t at = q - m.window;
      if (at + m.bytes.size() <= size_ && same_bytes(t_ + at, m.bytes.data(), m.bytes.size())) {
        found_ |= 1u << k;
      }
    }
  }

  // The positions from `q` on, one by one, with the tables of `markers`.
  void rest(const LineMarkers& markers, std::size_t q) {
    for (; q < size_; ++q) {
      if (t_[q] == '\n') {
        newline(q);
        continue;
      }
      if (q + kWindow > size_) continue;
      unsigned candidates = 0xFF;
      for (std::size_t j = 0; j < kWindow; ++j) {
        const auto b = static_cast<unsigned char>(t_[q + j]);
        candidates &= markers.low_[j][b & 0x0F] & markers.high_[j][b >> 4];
      }
      if (candidates != 0) window(q, candidates);
    }
    if (found_ != 0) out_.push_back(MarkedLine{begin_, size_, found_});
  }

 private:
  const std::vector<Marker>& markers_;
  const char* const t_;
  const std::size_t size_;
  std::vector<MarkedLine>& out_;
  std::size_t begin_ = 0;
  std::uint32_t found_ = 0;
};

namespace {

// A 16-byte table in each 16-byte lane of a vector (the lookup works per
// lane).
__attribute__((target("avx2"), always_inline)) inline __m256i table256(
    const std::array<std::uint8_t, 16>& half) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&half)));
}

// The markers (bits) whose tested byte fits each of the 32 bytes at `p`.
__attribute__((target("avx2"), always_inline)) inline __m256i fits256(const char* p, __m256i low,
                                                                      __m256i high) {
  const __m256i halves = _mm256_set1_epi8(0x0F);
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i lo = _mm256_and_si256(bytes, halves);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), halves);
  return _mm256_and_si256(_mm256_shuffle_epi8(low, lo), _mm256_shuffle_epi8(high, hi));
}

}  // namespace

// The vector pass tests 32 positions at a time: the newlines among them, and
// the markers whose three tested bytes all fit (a table lookup per half byte
// and tested byte), taken in position order. (A pass over 64 positions with
// AVX-512 was slower on the machines tried.)
__attribute__((target("avx2"))) void LineMarkers::mark_256(std::string_view run,
                                                           std::vector<MarkedLine>& out) const {
  Pass pass(*this, run, out);
  const char* const t = run.data();
  std::size_t q = 0;
  const __m256i low0 = table256(low_[0]);
  const __m256i low1 = table256(low_[1]);
  const __m256i low2 = table256(low_[2]);
  const __m256i high0 = table256(high_[0]);
  const __m256i high1 = table256(high_[1]);
  const __m256i high2 = table256(high_[2]);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i newline = _mm256_set1_epi8('\n');
  // The loads read [q, q + 34), within the run.
  for (; q + 32 + kWindow - 1 <= run.size(); q += 32) {
    const __m256i all = _mm256_and_si256(
        _mm256_and_si256(fits256(t + q, low0, high0), fits256(t + q + 1, low1, high1)),
        fits256(t + q + 2, low2, high2));
    const __m256i line_ends =
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + q)), newline);
    // Most blocks hold neither: one test passes them by.
    const __m256i any = _mm256_or_si256(all, line_ends);
    if (_mm256_testz_si256(any, any) != 0) continue;
    const auto hits = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(all, zero)));
    const auto ends = static_cast<unsigned>(_mm256_movemask_epi8(line_ends));
    alignas(32) std::uint8_t bits[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bits), all);
    for (unsigned events = hits | ends; events != 0; events &= events - 1) {
      const auto at = static_cast<std::size_t>(__builtin_ctz(events));
      if (((ends >> at) & 1u) != 0) {
        pass.newline(q + at);
      } else {
        pass.window(q + at, bits[at]);
      }
    }
  }
  pass.rest(*this, q);
}

#endif

}  // namespace quillow_server::text
