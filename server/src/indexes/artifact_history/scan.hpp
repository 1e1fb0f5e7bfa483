#pragma once

// The byte scan that picks the transcript lines that may record an artifact
// publication or deletion, without reading any JSON. Almost no line of a
// transcript is one, and tool results make up most of its bytes, so only
// lines holding both a tool-result object and an event marker are copied out.

#include <string>
#include <string_view>
#include <vector>

#include "line_marks/markers.hpp"
#include "transcripts/lines_index.hpp"

namespace quillow_server::artifact_history::scan {

// The tool result of the line is a JSON object (compact JSON, as Claude Code
// writes it).
inline constexpr std::string_view tool_result_marker = line_marks::tool_use_result_marker;
// A publication with a sequence number, a newly created artifact, a deletion.
inline constexpr std::string_view seq_marker = line_marks::seq_marker;
inline constexpr std::string_view created_marker = line_marks::created_marker;
inline constexpr std::string_view delete_marker = line_marks::delete_marker;

// True when `line` holds one of the three event markers, anywhere.
bool has_event_marker(std::string_view line);

// The lines of `run` (any bytes; normally complete lines ended by "\n") that
// hold the tool-result marker and, anywhere on the same line, an event
// marker; in run order, each at most once, without the "\n", converted to
// text with every malformed UTF-8 sequence replaced by U+FFFD. The last line
// of the run counts even without a closing "\n". Pure.
std::vector<std::string> candidate_lines(std::string_view run);

// The same for the run of `marks`, from its shared marker pass.
std::vector<std::string> candidate_lines(transcripts::tail::RunMarks& marks);

}  // namespace quillow_server::artifact_history::scan
