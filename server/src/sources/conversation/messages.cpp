/*
 * Turns transcript entries into the messages the conversation pages show. `is_human_prompt`
 * decides which entries speak for the user, and `message_of` turns one entry into a role and its
 * parts through `text_part` and `part_of_block`. `messages_of` walks the entries oldest first,
 * drops those without parts or a readable timestamp, and folds consecutive assistant entries of
 * one prompt into one message.
 */
#include "conversation/messages.hpp"

#include <utility>

#include "text/white_space.hpp"

namespace quillow_server::conversation {
namespace {

constexpr std::string_view kWrapUpTool = "mcp__ccd_turn__wrap_up";

bool is_human(const std::optional<schema::Origin>& origin) {
  return origin.has_value() && origin->kind == "human";
}

// Prompts wrapped in "<" and ">" are Claude Code's own (slash commands,
// command output, reminders), not something the person wrote.
std::optional<Part> text_part(std::string_view text) {
  const std::string_view trimmed = text::trim_white_space(text);
  // The text is trimmed, so "  hi\n" gives "hi". Text that is only white space, or that starts
  // with "<" and ends with ">" after trimming, such as "<x>", gives no part.
  if (trimmed.empty() || (trimmed.front() == '<' && trimmed.back() == '>')) return std::nullopt;
  return part::Text{std::string(trimmed)};
}

const std::string* string_member(const json::Value& input, std::string_view name) {
  const json::Value* value = input.find(name);
  return value != nullptr && value->is_string() ? &value->as_string() : nullptr;
}

}  // namespace

const schema::Attachment* queued_human_prompt(const schema::Entry& entry) {
  const auto& a = entry.attachment;
  if (a && a->type == "queued_command" && is_human(a->origin) && a->prompt) return &*a;
  return nullptr;
}

bool is_human_prompt(const schema::Entry& entry) {
  if (entry.type == "user" && !entry.is_meta && is_human(entry.origin)) return true;
  return queued_human_prompt(entry) != nullptr;
}

std::optional<Part> part_of_block(Role role, const schema::Block& block) {
  return std::visit(
      [role](const auto& b) -> std::optional<Part> {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, schema::Block::Text>) {
          return text_part(b.text);
        } else if constexpr (std::is_same_v<B, schema::Block::Image>) {
          // Images count only in user messages; an assistant's image gives no part.
          if (role == Role::user) return part::Image{};
          return std::nullopt;
        } else if constexpr (std::is_same_v<B, schema::Block::ToolUse>) {
          if (role != Role::assistant) return std::nullopt;
          // The wrap-up call shows only as its string "recap", never as a tool call; without a
          // string recap it shows nothing.
          if (b.name == kWrapUpTool) {
            if (const std::string* recap = string_member(b.input, "recap")) {
              return part::Recap{*recap};
            }
            return std::nullopt;
          }
          ToolCall call;
          call.name = b.name;
          if (const std::string* description = string_member(b.input, "description")) {
            call.description = *description;
          }
          return part::Tools{{std::move(call)}};
        } else {
          return std::nullopt;
        }
      },
      block.value);
}

std::optional<Converted> message_of(const schema::Entry& entry) {
  Role role;
  if (is_human_prompt(entry)) {
    role = Role::user;
  } else if (entry.type == "assistant") {
    role = Role::assistant;
  } else {
    return std::nullopt;
  }
  std::vector<Part> parts;
  if (const schema::Attachment* queued = queued_human_prompt(entry)) {
    if (auto part = text_part(*queued->prompt)) parts.push_back(std::move(*part));
  } else if (entry.message) {
    const auto& content = entry.message->content;
    if (const auto* text = std::get_if<std::string>(&content)) {
      if (auto part = text_part(*text)) parts.push_back(std::move(*part));
    } else {
      for (const auto& block : std::get<std::vector<schema::Block>>(content)) {
        if (auto part = part_of_block(role, block)) parts.push_back(std::move(*part));
      }
    }
  }
  if (parts.empty()) return std::nullopt;
  return Converted{role, std::move(parts)};
}

std::vector<Message> messages_of(std::vector<schema::Entry> entries) {
  std::vector<Message> out;
  std::optional<std::string> current_prompt;
  bool new_prompt = false;
  for (auto& entry : entries) {
    // A user entry whose prompt id differs from the last one starts a new prompt; entries without
    // a prompt id leave the current one as it was.
    if (entry.type == "user" && entry.prompt_id && entry.prompt_id != current_prompt) {
      current_prompt = entry.prompt_id;
      new_prompt = true;
    }
    auto converted = message_of(entry);
    // The flag set above stays set across skipped entries, so the next kept message still starts
    // the prompt.
    if (!converted) continue;
    if (!entry.timestamp) continue;
    auto at = contract::Timestamp::try_from(std::move(*entry.timestamp));
    if (!at) continue;

    // The entry is folded into the previous assistant message, which keeps its own id and time.
    // Two entries side by side, each with one tool call, give one Tools part with two calls; any
    // other part is appended.
    if (converted->role == Role::assistant && !out.empty() && out.back().role == Role::assistant &&
        !new_prompt) {
      auto& parts = out.back().parts;
      for (auto& part : converted->parts) {
        auto* tools = std::get_if<part::Tools>(&part);
        auto* last_tools = parts.empty() ? nullptr : std::get_if<part::Tools>(&parts.back());
        if (tools != nullptr && last_tools != nullptr) {
          for (auto& call : tools->calls)
            last_tools->calls.push_back(std::move(call));
        } else {
          parts.push_back(std::move(part));
        }
      }
    } else {
      // Only the first message of a prompt carries its prompt id.
      out.push_back(Message{std::move(*at), std::move(entry.uuid), std::move(converted->parts),
                            new_prompt ? current_prompt : std::nullopt, converted->role});
    }
    new_prompt = false;
  }
  return out;
}

}  // namespace quillow_server::conversation
