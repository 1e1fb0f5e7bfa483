#pragma once

// The byte pre-filter of the prose index: which transcript lines are worth
// parsing. Claude Code writes compact JSON, so a line can only hold a prompt
// or a reply when it holds one of these byte strings; everything else (tool
// results above all, which make up most of a transcript's bytes) is passed
// over without being parsed.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "message_search/finder.hpp"

namespace quillow_server::message_search::prefilter {

inline constexpr std::string_view assistant_marker = R"("type":"assistant")";
inline constexpr std::string_view queued_marker = R"("queued_command")";
inline constexpr std::string_view user_marker = R"("type":"user")";
inline constexpr std::string_view tool_result_marker = R"("tool_result")";

inline const Finder assistant_finder{std::string(assistant_marker)};
inline const Finder queued_finder{std::string(queued_marker)};
inline const Finder user_finder{std::string(user_marker)};
inline const Finder tool_result_finder{std::string(tool_result_marker)};

// True when the line holds `"type":"assistant"`, or `"queued_command"`, or
// `"type":"user"` without `"tool_result"`. So a tool-result line is never
// parsed, even one that holds a prompt.
inline bool may_hold_prose(std::string_view line) {
  return assistant_finder.in(line) || queued_finder.in(line) ||
         (user_finder.in(line) && !tool_result_finder.in(line));
}

// Calls `each(line)` for every line of `run` (split at "\n"; the last piece
// counts as a line too) that passes `may_hold_prose`, in order. Each marker is
// searched once over the run rather than once per line, and only the lines
// that hold a marker are ever delimited, so lines without one cost no more
// than the marker searches.
template <class F>
void for_each_candidate(std::string_view run, F&& each) {
  const char* const begin = run.data();
  const std::size_t size = run.size();
  constexpr std::size_t none = std::string_view::npos;
  auto find = [&](const Finder& marker, std::size_t from) -> std::size_t {
    if (from >= size) return none;
    const std::size_t hit = marker.find(run.substr(from));
    return hit == none ? none : from + hit;
  };
  std::size_t next_assistant = find(assistant_finder, 0);
  std::size_t next_queued = find(queued_finder, 0);
  std::size_t next_user = find(user_finder, 0);
  std::size_t from = 0;
  while (true) {
    const std::size_t first = std::min(next_assistant, std::min(next_queued, next_user));
    if (first == none) return;
    // No marker lies between `from` and `first`, so the line of `first` starts
    // after the last newline before it.
    const void* nl_before = first > from ? memrchr(begin + from, '\n', first - from) : nullptr;
    const std::size_t line_start =
        nl_before == nullptr
            ? from
            : static_cast<std::size_t>(static_cast<const char*>(nl_before) - begin) + 1;
    const void* nl_after = memchr(begin + first, '\n', size - first);
    const std::size_t line_end =
        nl_after == nullptr ? size
                            : static_cast<std::size_t>(static_cast<const char*>(nl_after) - begin);
    const std::string_view line(begin + line_start, line_end - line_start);
    const bool candidate = next_assistant < line_end || next_queued < line_end ||
                           (next_user < line_end && !tool_result_finder.in(line));
    if (candidate) each(line);
    from = line_end + 1;
    if (next_assistant < from) next_assistant = find(assistant_finder, from);
    if (next_queued < from) next_queued = find(queued_finder, from);
    if (next_user < from) next_user = find(user_finder, from);
  }
}

}  // namespace quillow_server::message_search::prefilter
