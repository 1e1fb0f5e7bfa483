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

#include "text/finder.hpp"

namespace quillow_server::message_search::prefilter {

inline constexpr std::string_view assistant_marker = R"("type":"assistant")";
inline constexpr std::string_view queued_marker = R"("queued_command")";
inline constexpr std::string_view user_marker = R"("type":"user")";
inline constexpr std::string_view tool_result_marker = R"("tool_result")";

inline const text::Finder user_finder{std::string(user_marker)};
inline const text::Finder tool_result_finder{std::string(tool_result_marker)};
inline const text::AnyFinder assistant_or_queued{
    {std::string(assistant_marker), std::string(queued_marker)}};
inline const text::AnyFinder any_marker{
    {std::string(assistant_marker), std::string(queued_marker), std::string(user_marker)}};

// True when the line holds `"type":"assistant"`, or `"queued_command"`, or
// `"type":"user"` without `"tool_result"`. So a tool-result line is never
// parsed, even one that holds a prompt.
inline bool may_hold_prose(std::string_view line) {
  return assistant_or_queued.in(line) || (user_finder.in(line) && !tool_result_finder.in(line));
}

// Calls `each(line)` for every line of `run` (split at "\n"; the last piece
// counts as a line too) that passes `may_hold_prose`, in order. The run is
// searched for the next marker of any kind, and only the line holding it is
// delimited and tested, so lines without a marker cost no more than that
// search.
template <class F>
void for_each_candidate(std::string_view run, F&& each) {
  const char* const begin = run.data();
  const std::size_t size = run.size();
  std::size_t from = 0;
  while (from < size) {
    const std::size_t hit = any_marker.find(run.substr(from));
    if (hit == std::string_view::npos) return;
    const std::size_t first = from + hit;
    // `from` is a line start and no marker lies between it and `first`, so
    // the line of `first` starts after the last newline before it.
    const std::size_t nl_before = text::find_last_byte(run.substr(from, first - from), '\n');
    const std::size_t line_start =
        nl_before == std::string_view::npos ? from : from + nl_before + 1;
    const void* nl_after = memchr(begin + first, '\n', size - first);
    const std::size_t line_end =
        nl_after == nullptr ? size
                            : static_cast<std::size_t>(static_cast<const char*>(nl_after) - begin);
    const std::string_view line(begin + line_start, line_end - line_start);
    // The same test as may_hold_prose, without searching again what the
    // marker search already read: no marker starts in the line before
    // `first`, so a "type":"user" there leaves only the rest of the line to
    // search for the other two markers, and only when it holds a tool result.
    const std::string_view from_hit(begin + first, line_end - first);
    const bool candidate = from_hit.starts_with(assistant_marker) ||
                           from_hit.starts_with(queued_marker) || !tool_result_finder.in(line) ||
                           assistant_or_queued.in(from_hit);
    if (candidate) each(line);
    from = line_end + 1;
  }
}

}  // namespace quillow_server::message_search::prefilter
