#pragma once

// How transcript entries become the conversation messages the web client
// shows: which entries are the person's prompts, what text a prompt carries,
// and how the model's one-block-per-line entries merge into messages.

#include <optional>
#include <string>
#include <vector>

#include "contract/conversation.hpp"
#include "conversation/schema.hpp"

namespace quillow_server::conversation {

// The conversation records of the contract, under the names used here.
using Role = contract::ConversationMessageRole;
using ToolCall = contract::ToolCall;
using Part = contract::ConversationPart;
namespace part {
using Text = contract::ConversationPartText;
using Image = contract::ConversationPartImage;
using Tools = contract::ConversationPartTools;
using Recap = contract::ConversationPartRecap;
}  // namespace part
using Message = contract::ConversationMessage;

// One entry's conversion: its role and a non-empty list of parts.
struct Converted {
  Role role;
  std::vector<Part> parts;
};

// True when the entry is a person's prompt: a "user" entry that is not meta
// and has the origin kind "human", or (whatever the entry's own type) a
// queued-command attachment with a human origin and a prompt.
bool is_human_prompt(const schema::Entry& entry);

// The attachment of a queued prompt that the person typed (type
// "queued_command", a human origin and a prompt), if the entry has one.
const schema::Attachment* queued_human_prompt(const schema::Entry& entry);

// The role and parts of one entry, or none when it gives nothing to show.
std::optional<Converted> message_of(const schema::Entry& entry);

// The part one content block gives in a message of `role`, if any.
std::optional<Part> part_of_block(Role role, const schema::Block& block);

// Converts entries given in file order into messages in file order: entries
// without a valid "Z" timestamp are dropped, the model's consecutive entries
// merge into one message until the next prompt id starts a new turn.
std::vector<Message> messages_of(std::vector<schema::Entry> entries);

}  // namespace quillow_server::conversation
