#pragma once

// The byte scan that picks the transcript lines that may record an artifact
// publication or deletion, without reading any JSON. Almost no line of a
// transcript is one, and tool results make up most of its bytes, so only
// lines holding both a tool-result object and an event marker are copied out.

#include <string>
#include <string_view>
#include <vector>

namespace quillow_server::artifact_history::scan {

// The tool result of the line is a JSON object (compact JSON, as Claude Code
// writes it).
inline constexpr std::string_view tool_result_marker = R"("toolUseResult":{)";
// A publication with a sequence number, a newly created artifact, a deletion.
inline constexpr std::string_view seq_marker = R"("seq":)";
inline constexpr std::string_view created_marker = R"("created_from_type":true)";
inline constexpr std::string_view delete_marker = R"("artifact_delete":)";

// True when `line` holds one of the three event markers, anywhere.
bool has_event_marker(std::string_view line);

// The lines of `run` (any bytes; normally complete lines ended by "\n") that
// hold the tool-result marker and, anywhere on the same line, an event
// marker; in run order, each at most once, without the "\n", converted to
// text with every malformed UTF-8 sequence replaced by U+FFFD. The last line
// of the run counts even without a closing "\n". Pure.
std::vector<std::string> candidate_lines(std::string_view run);

}  // namespace quillow_server::artifact_history::scan
