#pragma once

// What the server keeps of one hook post from Claude Code: the JSON body of
// POST "/api/hook". The HTTP server reads the body into this record (members
// it does not name are ignored there; "session_id" and "hook_event_name" are
// required, so a body without them never reaches the status and start maps).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillow_server::hook_input {

// The "source" of a "SessionStart" hook. Claude Code may add kinds: any other
// string is accepted as `other`. Only `startup` (a fresh session) matters.
enum class HookSource { startup, resume, clear, compact, other };

// The kind named by a "source" string, compared byte for byte.
constexpr HookSource hook_source_from(std::string_view text) {
  if (text == "startup") return HookSource::startup;
  if (text == "resume") return HookSource::resume;
  if (text == "clear") return HookSource::clear;
  if (text == "compact") return HookSource::compact;
  return HookSource::other;
}

// The longest session id or prompt id anything keeps from a hook post, in
// bytes: the statuses, the pending starts and the activity log. Anything on
// this machine can post to the hook endpoint, and unbounded ids would grow
// memory and make an activity file the next start cannot read. Claude Code's
// own ids are UUIDs.
inline constexpr std::size_t max_id_bytes = 256;

struct HookInput {
  // Claude Code's session id; any text, not validated.
  std::string session_id;
  // The hook event kind, compared byte for byte ("Stop", never "stop").
  std::string hook_event_name;
  // Absent or null: none.
  std::optional<HookSource> source;
  // The prompt of a "UserPromptSubmit".
  std::optional<std::string> prompt;
  // Claude Code's prompt id of a "UserPromptSubmit".
  std::optional<std::string> prompt_id;
};

}  // namespace quillow_server::hook_input
