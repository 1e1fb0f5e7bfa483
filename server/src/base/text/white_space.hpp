#pragma once

// The Unicode White_Space characters: U+0009 to U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and
// U+3000. Zero-width characters such as U+200B and U+FEFF are not among them.

#include <string_view>

namespace quillow_server::text {

// True for the code points with the Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without White_Space at either end. `text` must be valid UTF-8 (JSON
// strings always are); the result is a view into it.
std::string_view trim_white_space(std::string_view text);

}  // namespace quillow_server::text
