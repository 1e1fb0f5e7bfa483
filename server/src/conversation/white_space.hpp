#pragma once

// Trimming of Unicode White_Space, as prompts and prose are compared and shown.

#include <string_view>

namespace quillow_server::conversation {

// True for the code points with the Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without White_Space at either end. `text` must be valid UTF-8 (JSON
// strings always are); the result is a view into it.
std::string_view trim_white_space(std::string_view text);

}  // namespace quillow_server::conversation
