#pragma once

// The byte pre-filter of the prose index: which transcript lines are worth
// parsing. Claude Code writes compact JSON, so a line can only hold a prompt
// or a reply when it holds one of these byte strings; everything else (tool
// results above all, which make up most of a transcript's bytes) is passed
// over without being parsed.

#include <cstdint>
#include <string>
#include <string_view>

#include "line_marks/markers.hpp"
#include "text/finder.hpp"
#include "transcripts/lines_index.hpp"

namespace quillow_server::message_search::prefilter {

inline constexpr std::string_view assistant_marker = line_marks::assistant_marker;
inline constexpr std::string_view queued_marker = line_marks::queued_marker;
inline constexpr std::string_view user_marker = line_marks::user_marker;
inline constexpr std::string_view tool_result_marker = line_marks::tool_result_marker;

inline const text::Finder user_finder{std::string(user_marker)};
inline const text::Finder tool_result_finder{std::string(tool_result_marker)};
inline const text::AnyFinder assistant_or_queued{
    {std::string(assistant_marker), std::string(queued_marker)}};

// True when the line holds `"type":"assistant"`, or `"queued_command"`, or
// `"type":"user"` without `"tool_result"`. So a tool-result line is never
// parsed, even one that holds a prompt.
inline bool may_hold_prose(std::string_view line) {
  return assistant_or_queued.in(line) || (user_finder.in(line) && !tool_result_finder.in(line));
}

// The same test for a line holding the markers `found` (line_marks bits).
inline bool may_hold_prose(std::uint32_t found) {
  return (found & (line_marks::assistant | line_marks::queued)) != 0 ||
         ((found & line_marks::user) != 0 && (found & line_marks::tool_result) == 0);
}

// Calls `each(line)` for every line of the run of `marks` (split at "\n"; the
// last piece counts as a line too) that passes `may_hold_prose`, in order.
// The lines come from the run's one marker pass, shared with the other
// indexes the run is handed to, so lines without a marker cost no more than
// that pass.
template <class F>
void for_each_candidate(transcripts::tail::RunMarks& marks, F&& each) {
  for (const text::MarkedLine& line : marks.lines(line_marks::transcript_markers())) {
    if (may_hold_prose(line.found)) each(line.in(marks.run()));
  }
}

// The same for a run alone.
template <class F>
void for_each_candidate(std::string_view run, F&& each) {
  transcripts::tail::RunMarks marks(run);
  for_each_candidate(marks, each);
}

}  // namespace quillow_server::message_search::prefilter
