#pragma once

// The one line of a submitted prompt that the activity log shows.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillow_server::requests {

// Lines longer than this many characters (Unicode scalar values) are cut.
inline constexpr std::size_t first_line_limit = 200;

// The first line of `text` that is not blank, without the Unicode White_Space
// at its ends (lines end at "\n"; the "\r" of "\r\n" goes with the trimming).
// A line longer than `first_line_limit` characters gives its first 200
// characters followed by "…". None when `text` is none or holds only white
// space. `text` must be valid UTF-8 (JSON strings always are). Pure.
std::optional<std::string> first_line(std::optional<std::string_view> text);

}  // namespace quillow_server::requests
