#include "artifact_history/scan.hpp"

#include <cstring>

#include "text/finder.hpp"
#include "text/utf8.hpp"

namespace quillow_server::artifact_history::scan {
namespace {

using text::Finder;

const Finder tool_result_finder{std::string(tool_result_marker)};
const text::AnyFinder event_finder{
    {std::string(seq_marker), std::string(created_marker), std::string(delete_marker)}};

}  // namespace

bool has_event_marker(std::string_view line) {
  return event_finder.in(line);
}

std::vector<std::string> candidate_lines(std::string_view run) {
  std::vector<std::string> out;
  const char* const begin = run.data();
  const std::size_t size = run.size();
  std::size_t from = 0;
  // Event markers are far rarer than tool results (which fill most lines), so
  // the run is searched for them first, and only their lines are looked at
  // for the tool-result marker: one pass over the bytes.
  while (from < size) {
    const std::size_t hit = event_finder.find(run.substr(from));
    if (hit == std::string_view::npos) break;
    const std::size_t marker = from + hit;
    // `from` is a line start (the run's start, or just past a newline), so the
    // marker's line starts after the last newline between the two.
    const std::size_t nl_before = text::find_last_byte(run.substr(from, marker - from), '\n');
    const std::size_t line_start =
        nl_before == std::string_view::npos ? from : from + nl_before + 1;
    const void* nl_after = memchr(begin + marker, '\n', size - marker);
    const std::size_t line_end =
        nl_after == nullptr ? size
                            : static_cast<std::size_t>(static_cast<const char*>(nl_after) - begin);
    const std::string_view line(begin + line_start, line_end - line_start);
    if (tool_result_finder.in(line)) out.push_back(text::utf8::lossy(line));
    from = line_end + 1;
  }
  return out;
}

}  // namespace quillow_server::artifact_history::scan
