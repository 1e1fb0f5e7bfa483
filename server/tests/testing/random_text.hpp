#pragma once

// Random choices for generated test input, and damage to a JSON line the way
// a torn or careless writer leaves it. The same choices for the same seed.

#include <cstddef>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>

namespace quillow_testing {

class RandomText {
 public:
  // `nested_member` names the second member of the objects `any_value`
  // nests (with "k" first).
  RandomText(unsigned seed, std::string nested_member)
      : rng_(seed), nested_member_(std::move(nested_member)) {}
  virtual ~RandomText() = default;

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

  // Any JSON value, often an odd or broken one: literals, numbers at their
  // limits, strings from `string_value`, deep or nested arrays and objects.
  std::string any_value(int depth) {
    switch (pick(depth > 2 ? 8 : 10)) {
      case 0:
        return "null";
      case 1:
        return pick_of({"true", "false", "tru", "nul"});
      case 2:
        return pick_of({"0", "-1", "1.5e3", "-0", "1e999", "01", "18446744073709551616"});
      case 3:
      case 4:
        return string_value();
      case 5:
        if (chance(0.1)) {
          const std::size_t k = 118 + pick(10);
          return std::string(k, '[') + std::string(k, ']');
        }
        return "[]";
      case 6:
        return "{}";
      case 7:
        return "[" + any_value(depth + 1) + "," + ws() + any_value(depth + 1) + "]";
      default:
        return "{" + ws() + R"("k":)" + any_value(depth + 1) + "," + "\"" + nested_member_ +
               "\":" + any_value(depth + 1) + "}";
    }
  }

 protected:
  // White space between tokens, and a string value, as the generator likes.
  virtual std::string ws() = 0;
  virtual std::string string_value() = 0;

 private:
  std::mt19937 rng_;
  std::string nested_member_;
};

}  // namespace quillow_testing
