/*
 * Builds, once, the one marker set that the message search index and the artifact history both
 * scan each run of lines for.
 */
#include "line_marks/markers.hpp"

#include <string>
#include <vector>

namespace quillow_server::line_marks {

const text::LineMarkers& transcript_markers() {
  // The order must follow line_marks::Bit, each marker's place giving its bit; a function-local
  // static is built on first call, thread-safely.
  static const text::LineMarkers markers(std::vector<std::string>{
      std::string(assistant_marker), std::string(queued_marker), std::string(user_marker),
      std::string(tool_result_marker), std::string(tool_use_result_marker), std::string(seq_marker),
      std::string(created_marker), std::string(delete_marker)});
  return markers;
}

}  // namespace quillow_server::line_marks
