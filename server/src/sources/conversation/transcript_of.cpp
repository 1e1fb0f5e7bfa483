/*
 * Checks a session id against a narrow character set, then probes each direct subfolder of the
 * projects folder for "{id}.jsonl".
 */
#include "conversation/transcript_of.hpp"

#include <string>
#include <system_error>

#include "path_guard/path_guard.hpp"

namespace quillow_server::conversation {

bool is_transcript_id(std::string_view id) {
  // The length is checked first, so an over-long id fails without scanning its characters.
  if (id.size() > 128 || !path_guard::is_plain_component(id)) return false;
  for (const char c : id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

std::optional<std::filesystem::path> transcript_of(const std::filesystem::path& projects,
                                                   std::string_view id) {
  if (!is_transcript_id(id)) return std::nullopt;
  const std::string file_name = std::string(id) + ".jsonl";
  std::error_code error;
  std::filesystem::directory_iterator it(projects, error);
  if (error) return std::nullopt;
  // The error_code overloads make a listing failure end the search with none instead of throwing.
  for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    if (error) return std::nullopt;
    std::filesystem::path candidate = it->path() / file_name;
    // A separate error code means a candidate whose status cannot be read counts as absent, and
    // the search goes on.
    std::error_code status_error;
    if (std::filesystem::is_regular_file(candidate, status_error)) return candidate;
  }
  return std::nullopt;
}

}  // namespace quillow_server::conversation
