#pragma once

// Random choices for generated test input, and damage to a JSON line the way
// a torn or careless writer leaves it. The same choices for the same seed.

#include <cstddef>
#include <initializer_list>
#include <random>
#include <string>

namespace quillow_testing {

class RandomText {
 public:
  explicit RandomText(unsigned seed) : rng_(seed) {}

  // A number below `n` (n > 0).
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  std::string pick_of(std::initializer_list<const char*> words) {
    return *(words.begin() + static_cast<std::ptrdiff_t>(pick(words.size())));
  }

  // One to three edits: a byte dropped, a JSON punctuation byte inserted or
  // written over another, the line cut short, or a piece of it repeated
  // elsewhere.
  void mutate(std::string& line) {
    const std::size_t times = 1 + pick(3);
    for (std::size_t t = 0; t < times && !line.empty(); ++t) {
      const std::size_t at = pick(line.size());
      switch (pick(5)) {
        case 0:
          line.erase(at, 1);
          break;
        case 1:
          line.insert(at, pick_of({"{", "}", "[", "]", "\"", ",", ":", "\\", " ", "n", "0", "x"}));
          break;
        case 2:
          line[at] = pick_of({"{", "}", "\"", ",", ":", "t", "\n"})[0];
          break;
        case 3:
          line.resize(at);
          break;
        default: {
          const std::size_t length = pick(line.size() - at) + 1;
          line.insert(pick(line.size()), line.substr(at, length));
          break;
        }
      }
    }
  }

 private:
  std::mt19937 rng_;
};

}  // namespace quillow_testing
