#pragma once

// Claude's web host. Artifact addresses and every other link into Claude's web
// app are built from and checked against this one constant, so that a change
// of host is a change of one line.

#include <string_view>

namespace quillow_server::contract {

inline constexpr std::string_view claude_web_host = "claude.ai";

}  // namespace quillow_server::contract
