/*
 * Tests the early-return macros VELQUIN_TRY and VELQUIN_TRY_ASSIGN, and the free helpers
 * transform, transform_error and and_then. Each step counts its calls or records its input, so the
 * tests can see that a failing step ends the function at once and no later step runs. A step's
 * std::string error reaches the caller as Wrapped through Wrapped's implicit constructor, and the
 * "wrapped: " prefix in the expected text shows that conversion.
 */
#include "expected/expected.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace expected = quillow_server::expected;

// A caller-level error that a step's error converts into.
struct Wrapped {
  // Implicit, so that the macros can convert a step's string error into Wrapped on return; the
  // prefix makes the conversion visible in the tests.
  Wrapped(std::string t) : text("wrapped: " + std::move(t)) {}  // NOLINT
  std::string text;
};

std::expected<int, std::string> parse_digit(char c, int& calls) {
  ++calls;
  // The call is counted before the check, so a failing call counts too: "x2" stops after 1 call,
  // "4y" after 2.
  if (c < '0' || c > '9') return std::unexpected(std::string("not a digit: ") + c);
  return c - '0';
}

// Two digits as a number, passing the first failure on.
std::expected<int, Wrapped> two_digits(const char* text, int& calls) {
  // On error this returns it converted to Wrapped. On success it declares tens, here const,
  // holding the value.
  VELQUIN_TRY_ASSIGN(const int tens, parse_digit(text[0], calls));
  VELQUIN_TRY_ASSIGN(int ones, parse_digit(text[1], calls));
  return tens * 10 + ones;
}

std::expected<void, std::string> check_digit(char c, std::vector<char>& seen) {
  seen.push_back(c);
  if (c < '0' || c > '9') return std::unexpected(std::string("bad ") + c);
  return {};
}

std::expected<void, Wrapped> check_all(const std::string& text, std::vector<char>& seen) {
  for (char c : text)
    VELQUIN_TRY(check_digit(c, seen));
  return {};
}

TEST(Try, PassesTheFirstErrorOnConvertedAndStopsThere) {
  struct Case {
    const char* text;
    bool ok;
    // Holds the value for a success and the number of parse_digit calls for a failure.
    int value_or_calls;
    std::string error;
  };
  const Case cases[] = {
      {"42", true, 42, ""},
      {"x2", false, 1, "wrapped: not a digit: x"},
      {"4y", false, 2, "wrapped: not a digit: y"},
  };
  for (const auto& c : cases) {
    int calls = 0;
    auto got = two_digits(c.text, calls);
    ASSERT_EQ(got.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*got, c.value_or_calls);
      EXPECT_EQ(calls, 2);
    } else {
      EXPECT_EQ(got.error().text, c.error) << c.text;
      EXPECT_EQ(calls, c.value_or_calls) << "each step runs once, none after the failure";
    }
  }
}

TEST(Try, VoidStepsStopAtTheFirstFailure) {
  std::vector<char> seen;
  EXPECT_TRUE(check_all("123", seen).has_value());
  EXPECT_EQ(seen, (std::vector<char>{'1', '2', '3'}));
  seen.clear();
  auto bad = check_all("1a2", seen);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text, "wrapped: bad a");
  // The '2' after the failing 'a' is never checked.
  EXPECT_EQ(seen, (std::vector<char>{'1', 'a'}));
}

std::expected<std::unique_ptr<int>, std::string> boxed(int v) {
  return std::make_unique<int>(v);
}

std::expected<int, std::string> unbox(int v) {
  // A move-only value is moved out, not copied.
  VELQUIN_TRY_ASSIGN(auto box, boxed(v));
  // unbox(1): boxed holds 1, so the result is 2.
  return *box + 1;
}

TEST(Try, MovesMoveOnlyValues) {
  EXPECT_EQ(unbox(1).value(), 2);
}

TEST(Monadic, TransformMapsOnlyValuesAndErrorsOnlyErrors) {
  using E = std::expected<int, std::string>;
  const auto twice = [](int v) { return v * 2; };
  const auto loud = [](std::string e) { return e + "!"; };
  // transform applies twice only to a value (3 gives 6) and passes an error through unchanged.
  EXPECT_EQ(expected::transform(E(3), twice), (std::expected<int, std::string>(6)));
  EXPECT_EQ(expected::transform(E(std::unexpected("no")), twice).error(), "no");
  // transform_error touches only errors: the value 3 stays, while "no" becomes "no!".
  EXPECT_EQ(expected::transform_error(E(3), loud), (std::expected<int, std::string>(3)));
  EXPECT_EQ(expected::transform_error(E(std::unexpected("no")), loud).error(), "no!");

  using V = std::expected<void, int>;
  // With a void value, transform_error can change the error type from int to string, and an empty
  // success stays a success.
  EXPECT_TRUE(expected::transform_error(V(), [](int e) { return std::to_string(e); }));
  EXPECT_EQ(
      expected::transform_error(V(std::unexpected(7)), [](int e) { return std::to_string(e); })
          .error(),
      "7");

  const auto half = [](int v) -> E {
    if (v % 2 != 0) return std::unexpected("odd");
    return v / 2;
  };
  // and_then chains a step that can itself fail: 4 halves to 2, 3 fails as "odd", and an earlier
  // error skips the step and is kept.
  EXPECT_EQ(expected::and_then(E(4), half).value(), 2);
  EXPECT_EQ(expected::and_then(E(3), half).error(), "odd");
  EXPECT_EQ(expected::and_then(E(std::unexpected("first")), half).error(), "first");
}

}  // namespace
