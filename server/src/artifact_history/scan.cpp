/*
 * Picks out of a run of text the lines that hold the tool-result marker and also at least one of
 * the sequence, created or delete markers, returning each as a lossily repaired UTF-8 string in
 * run order. candidate_lines finds each tool-result marker with memmem, widens the hit to its
 * whole line, and hands the line to has_event_marker for the second test.
 */
#include "artifact_history/scan.hpp"

#include <cstring>

#include "message_search/utf8.hpp"

namespace quillow_server::artifact_history::scan {
namespace {

bool contains(std::string_view haystack, std::string_view needle) {
  return memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

}  // namespace

bool has_event_marker(std::string_view line) {
  return contains(line, seq_marker) || contains(line, created_marker) ||
         contains(line, delete_marker);
}

std::vector<std::string> candidate_lines(std::string_view run) {
  std::vector<std::string> out;
  const char* const begin = run.data();
  const std::size_t size = run.size();
  std::size_t from = 0;
  // Each pass handles the line of the next tool-result marker and resumes after it, so the loop
  // ends once no marker is left or the run is used up.
  while (from < size) {
    const void* hit =
        memmem(begin + from, size - from, tool_result_marker.data(), tool_result_marker.size());
    if (hit == nullptr) break;
    // The marker's byte offset from the start of the run.
    const auto marker = static_cast<std::size_t>(static_cast<const char*>(hit) - begin);
    // `from` is a line start (the run's start, or just past a newline), so the
    // marker's line starts after the last newline between the two.
    const void* nl_before = memrchr(begin + from, '\n', marker - from);
    const std::size_t line_start =
        nl_before == nullptr
            ? from
            : static_cast<std::size_t>(static_cast<const char*>(nl_before) - begin) + 1;
    // Without a newline after the marker, the line runs to the end of the run.
    const void* nl_after = memchr(begin + marker, '\n', size - marker);
    const std::size_t line_end =
        nl_after == nullptr ? size
                            : static_cast<std::size_t>(static_cast<const char*>(nl_after) - begin);
    const std::string_view line(begin + line_start, line_end - line_start);
    if (has_event_marker(line)) out.push_back(message_search::utf8::lossy(line));
    // Resuming just past the newline keeps `from` a line start, so a line holding the marker twice
    // is taken only once. On the last line, line_end is size, and the loop stops.
    from = line_end + 1;
  }
  return out;
}

}  // namespace quillow_server::artifact_history::scan
