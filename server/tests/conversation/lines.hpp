#pragma once

// Small builders for transcript lines, compact as Claude Code writes them, and
// a one-line rendering of converted messages for golden comparisons.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversation/messages.hpp"

namespace conversation_testing {

inline constexpr std::string_view kAt = "2026-01-01T10:00:00.000Z";

// {"parentUuid":<parent or null>,<rest>,"uuid":"<uuid>"}
std::string line(std::string_view uuid, std::optional<std::string_view> parent,
                 std::string_view rest);

// A human prompt with string content.
std::string prompt(std::string_view uuid, std::optional<std::string_view> parent,
                   std::string_view text, std::string_view prompt_id = "p",
                   std::string_view at = kAt);
// An assistant line with one text block.
std::string said(std::string_view uuid, std::optional<std::string_view> parent,
                 std::string_view text, std::string_view at = kAt);
// An assistant line with one tool_use block (description left out when empty).
std::string tool(std::string_view uuid, std::optional<std::string_view> parent,
                 std::string_view name, std::string_view description = "",
                 std::string_view id = "toolu_1", std::string_view at = kAt);
// A user line holding a tool result, with a large structured result.
std::string result(std::string_view uuid, std::optional<std::string_view> parent,
                   std::string_view prompt_id = "p", std::size_t result_size = 100,
                   std::string_view at = kAt);

// The lines joined, each ended by "\n".
std::string file(const std::vector<std::string>& lines);

// "<id> <role>[ <promptId>]: <part> | <part>", parts as text:"..",
// image, tools:name(description),name, recap:"..".
std::string render(const quillow_server::conversation::Message& message);
std::vector<std::string> render(const std::vector<quillow_server::conversation::Message>& messages);

}  // namespace conversation_testing
