#pragma once

// xorshift64*: the same numbers on every platform and library, so that the
// generated benchmark inputs are the same from run to run.

#include <cstddef>
#include <cstdint>

namespace bench {

class Random {
 public:
  // `seed` must not be 0.
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 2685821657736338717ull;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

}  // namespace bench
