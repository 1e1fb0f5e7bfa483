#pragma once

// The chapter marks the agent set in a transcript, and the messages that the
// user's own chapters stand after, each anchored to a conversation message as
// the conversation pages show it.

#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "contract/timestamp.hpp"

namespace quillow_server::conversation::marks {

// A position in the conversation: a message's id and time.
struct Anchor {
  std::string message_id;
  contract::Timestamp at;
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

// One chapter mark set by the agent through its mark-chapter tool.
struct AgentMark {
  std::string id;     // the tool call's id
  std::string title;  // the call's "title" when it is a string, else ""
  Anchor anchor;
  friend bool operator==(const AgentMark&, const AgentMark&) = default;
};

struct Marks {
  // Each mark once, ordered by the position of its last occurrence.
  std::vector<AgentMark> agent;
  // For each requested after-id found in the transcript, the message it
  // designates; ids not found are absent.
  std::map<std::string, Anchor, std::less<>> anchors;
};

// Reads `transcript` forwards for mark calls and for the entries (or tool
// calls) named by `after_ids`, then anchors each such entry to the last
// message of its turn, from the turn's human prompt up to that entry, as the
// conversation pages show it. Only lines that hold the quoted tool name or a
// quoted after-id are parsed; all anchors come from one backwards pass from
// the end of the file to the oldest marked turn. Marks whose turn shows no
// message are left out. Blocks on file reads; an open or read failure gives
// the error and nothing partial.
std::expected<Marks, std::error_code> read_marks(const std::filesystem::path& transcript,
                                                 std::span<const std::string> after_ids);

}  // namespace quillow_server::conversation::marks
