#include "requests/requests.hpp"

#include "text/white_space.hpp"

#include <cstddef>
#include <utility>

namespace quillow_server::requests {
namespace {

bool is_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The byte length of the first `count` characters of `line`, or nullopt when
// the line holds no more than `count` characters.
std::optional<std::size_t> cut_after(std::string_view line, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (is_continuation(line[i])) continue;
    if (seen == count) return i;
    ++seen;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> first_line(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  while (true) {
    const std::size_t newline = rest.find('\n');
    const std::string_view line = text::trim_white_space(rest.substr(0, newline));
    if (!line.empty()) {
      const auto cut = cut_after(line, first_line_limit);
      if (!cut) return std::string(line);
      std::string shown(line.substr(0, *cut));
      shown += "\u2026";
      return shown;
    }
    if (newline == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(newline + 1);
  }
}

}  // namespace quillow_server::requests
