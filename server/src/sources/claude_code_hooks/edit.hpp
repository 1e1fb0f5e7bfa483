#pragma once

// The editing rules for Claude Code's settings: which hook entries are the
// application's own, and how they are added and removed. Pure functions over
// the settings value; no file is touched here.
//
// The shape edited: settings {"hooks": {<event>: [<group> {"hooks": [<entry>]}]}}.
// Everything else in the settings, and every group or entry of other tools,
// is left as it is.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.hpp"

namespace quillow_server::claude_code_hooks {

// One hook to install: the event name and the entry to put under it.
struct WantedHook {
  std::string event;
  json::Value entry;
};

// True for an entry this application wrote, in the current or an older form:
// an object whose "type" is "http" and whose "url" is a string beginning with
// `url` (byte for byte, so another port is not own), or whose "type" is
// "command" and whose "command" is a string containing `url`.
bool is_own(const json::Value& entry, std::string_view url);

// Removes every own entry from the "hooks" array of every group of every
// event array under "hooks"; other entries keep their order. Does nothing when
// "hooks" is absent or not an object.
void remove_own(json::Value& settings, std::string_view url);

// Drops the groups whose "hooks" array is empty, then the event arrays left
// empty, then "hooks" itself when it is left empty: the settings' last member
// then takes its place (a swap-remove). Does nothing when "hooks" is absent or
// not an object.
void prune(json::Value& settings);

// True when "hooks" is an object holding an own entry somewhere in a group.
bool has_own(const json::Value& settings, std::string_view url);

// Removes the own entries and appends one group {"hooks": [entry]} per wanted
// hook at the end of its event array (made, at the end of "hooks", when
// missing; "hooks" itself is made at the end of the settings), then prunes.
// Errors: "the settings are not a JSON object", "`hooks` is not an object",
// "`hooks.<event>` is not a list" (the first wanted event whose member is not
// an array).
std::expected<json::Value, std::string> add_hooks(json::Value settings, std::string_view url,
                                                  const std::vector<WantedHook>& wanted);

// JSON equality as the settings mean it: objects equal with the same members
// in any order, numbers equal only within their kind (the integer 1 equals
// the integer 1 whether read as signed or unsigned, but never 1.0).
bool same_json(const json::Value& a, const json::Value& b);

// True when every wanted hook is present: its event array is not empty and
// holds a group whose "hooks" array holds an entry `same_json` as the wanted
// one. An empty list is present.
bool all_present(const json::Value& settings, const std::vector<WantedHook>& wanted);

}  // namespace quillow_server::claude_code_hooks
