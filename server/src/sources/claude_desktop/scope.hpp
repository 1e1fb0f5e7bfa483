#pragma once

// One summary per scope (account and organisation) of the session files.

#include <optional>
#include <string_view>
#include <vector>

#include "claude_desktop/files.hpp"
#include "contract/sessions.hpp"

namespace quillow_server::claude_desktop::scope {

// The summaries of the scopes of `files` (in path order): session count
// (untitled files included), latest "lastActivityAt" as timestamp text, and
// current when `current_account` equals the account UUID in lower-case
// hyphenated form byte for byte. Sorted latest first (stable: equal times keep
// the path order of each scope's first file). Cannot fail.
std::vector<contract::ScopeSummary> summarize_scopes(
    const std::vector<files::ScopedSessionFile>& files,
    std::optional<std::string_view> current_account);

}  // namespace quillow_server::claude_desktop::scope
