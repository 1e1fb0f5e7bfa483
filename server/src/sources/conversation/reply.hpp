#pragma once

// The reply to a comment that the application typed into a Claude Desktop
// session, found in the session's transcript.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "contract/conversation.hpp"
#include "conversation/schema.hpp"

namespace quillow_server::conversation::reply {

// The text of a human prompt exactly as typed (not trimmed): a queued
// prompt's text, a string content, or the content's text blocks joined with
// "\n". None when the entry is not a human prompt or has no message.
std::optional<std::string> prompt_text(const schema::Entry& entry);

// Looks backwards from the end of the chain for the human prompt whose
// trimmed text equals the trimmed `sent_text` and whose timestamp is not
// older than `sent_at` (compared as text). Gives the first message after it
// (none yet: null) and whether that prompt is still the newest one. None when
// no such prompt exists: a prompt without timestamp or older than `sent_at`
// ends the search. Blocks on file reads; a file that cannot be opened gives
// the open error.
std::expected<std::optional<contract::SessionMessageReply>, std::error_code> read_reply(
    const std::filesystem::path& transcript, std::string_view sent_text,
    const contract::Timestamp& sent_at);

}  // namespace quillow_server::conversation::reply
