#pragma once

// One page of a session's conversation, read backwards from the end of its
// transcript (or from a cursor) along the conversation chain.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "contract/conversation.hpp"

namespace quillow_server::conversation {

// Reads the page that ends with the entry whose uuid is `before` (the newest
// entry of the chain when none) and begins with its `prompt_count`-th human
// prompt counted backwards (prompts that show nothing count too); 0 reads the
// whole chain. Messages come oldest first; chapters are left empty (the
// caller fills them on the newest page). `earlier`, on a full page whose
// oldest prompt has a "parentUuid", is the uuid of the entry the chain goes
// on with: that parent, or, when no line before the prompt carries it, the
// entry the chain takes after that break (none when there is no such
// entry); none on every other page. Passed back as `before` it gives the
// page right before this one, so pages neither overlap nor leave gaps, also
// across breaks. Blocks on file reads; a file that cannot be opened gives
// the open error; a read failure ends the page early (logged by the
// backwards reader).
std::expected<contract::ConversationPage, std::error_code> read_page(
    const std::filesystem::path& transcript, const std::optional<std::string>& before,
    std::size_t prompt_count);

}  // namespace quillow_server::conversation
