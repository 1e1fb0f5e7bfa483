/*
 * Checks the hex helpers. value reads a digit of either case as 0 to 15 and anything else as -1,
 * and append and digit write lower-case digits.
 */
#include "text/hex.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillow_server::text::hex {
namespace {

TEST(Hex, ValueTakesBothCasesAndRefusesTheRest) {
  const std::pair<char, int> cases[] = {
      {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},  {'g', -1},    {'G', -1},
      {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}, {'\xC3', -1},
  };
  for (const auto& [c, v] : cases)
    EXPECT_EQ(value(c), v) << static_cast<int>(c);
}

TEST(Hex, DigitsAreLowerCaseAndReadBack) {
  std::string out;
  // The explicit length 4 keeps the leading zero byte.
  append(out, std::string("\x00\x0F\xA5\xFF", 4));
  EXPECT_EQ(out, "000fa5ff");
  for (unsigned n = 0; n < 16; ++n)
    EXPECT_EQ(value(digit(n)), static_cast<int>(n));
}

}  // namespace
}  // namespace quillow_server::text::hex
