/*
 * Picks out transcript lines that may hold artifact events by byte search alone. One finder over
 * the three event markers tells whether a line has any of them. The marked-run pass keeps only
 * lines flagged with both the tool-result marker and an event marker.
 */
#include "artifact_history/scan.hpp"

#include <cstdint>

#include "text/finder.hpp"
#include "text/utf8.hpp"

namespace quillow_server::artifact_history::scan {
namespace {

const text::AnyFinder event_finder{
    {std::string(seq_marker), std::string(created_marker), std::string(delete_marker)}};

}  // namespace

bool has_event_marker(std::string_view line) {
  return event_finder.in(line);
}

std::vector<std::string> candidate_lines(std::string_view run) {
  transcripts::tail::RunMarks marks(run);
  return candidate_lines(marks);
}

std::vector<std::string> candidate_lines(transcripts::tail::RunMarks& marks) {
  constexpr std::uint32_t events = line_marks::seq | line_marks::created | line_marks::deleted;
  std::vector<std::string> out;
  for (const text::MarkedLine& line : marks.lines(line_marks::transcript_markers())) {
    if ((line.found & line_marks::tool_use_result) != 0 && (line.found & events) != 0)
      out.push_back(text::utf8::lossy(line.in(marks.run())));
  }
  return out;
}

}  // namespace quillow_server::artifact_history::scan
