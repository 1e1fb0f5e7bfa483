#pragma once

// The byte markers that the transcript indexes look for before reading any
// JSON, searched for both indexes in one pass over each run of lines (see
// transcripts::tail::RunMarks). Claude Code writes compact JSON, so these
// byte strings stand exactly as listed in the lines that matter.

#include <cstdint>
#include <string_view>

#include "text/line_markers.hpp"

namespace quillow_server::line_marks {

// Of the message search index: a reply, a queued prompt, a prompt, a tool
// result (whose lines hold no prompt the index takes).
inline constexpr std::string_view assistant_marker = R"("type":"assistant")";
inline constexpr std::string_view queued_marker = R"("queued_command")";
inline constexpr std::string_view user_marker = R"("type":"user")";
inline constexpr std::string_view tool_result_marker = R"("tool_result")";
// Of the artifact history: a tool result that is a JSON object, and the
// markers of a publication with a sequence number, of a newly created
// artifact and of a deletion.
inline constexpr std::string_view tool_use_result_marker = R"("toolUseResult":{)";
inline constexpr std::string_view seq_marker = R"("seq":)";
inline constexpr std::string_view created_marker = R"("created_from_type":true)";
inline constexpr std::string_view delete_marker = R"("artifact_delete":)";

// The bit of each marker in text::MarkedLine::found.
enum Bit : std::uint32_t {
  assistant = 1u << 0,
  queued = 1u << 1,
  user = 1u << 2,
  tool_result = 1u << 3,
  tool_use_result = 1u << 4,
  seq = 1u << 5,
  created = 1u << 6,
  deleted = 1u << 7,
};

// All eight markers, in the order of their bits. Built once; any thread.
const text::LineMarkers& transcript_markers();

}  // namespace quillow_server::line_marks
