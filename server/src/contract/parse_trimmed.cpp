#include "contract/parse_trimmed.hpp"

#include <array>

namespace quillow_server::contract {
namespace {

// The UTF-8 forms of the White_Space characters. In valid UTF-8 a match of
// one of these at either end of a text is a whole character there.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

std::size_t leading_white_space(std::string_view text) {
  for (const auto space : kWhiteSpace) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::size_t trailing_white_space(std::string_view text) {
  for (const auto space : kWhiteSpace) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (const auto n = leading_white_space(text))
    text.remove_prefix(n);
  while (const auto n = trailing_white_space(text))
    text.remove_suffix(n);
  return text;
}

}  // namespace quillow_server::contract
