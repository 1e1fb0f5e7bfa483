#pragma once

// UTF-8 checks for names and file contents read from Claude Desktop's folder.

#include <string_view>

namespace quillow_server::claude_desktop::utf8 {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid(std::string_view bytes);

}  // namespace quillow_server::claude_desktop::utf8
