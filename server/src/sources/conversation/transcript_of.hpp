#pragma once

// Finding a session's Claude Code transcript below the projects folder.

#include <filesystem>
#include <optional>
#include <string_view>

namespace quillow_server::conversation {

// True when `id` may name a transcript: one plain file-name component of
// ASCII letters, digits, "-", "_" and ".", neither "." nor "..", at most 128
// bytes. The id comes from another program's files and is joined to our
// folders, so nothing else can be let through.
bool is_transcript_id(std::string_view id);

// The file "{id}.jsonl" in the first folder directly below `projects` that
// holds it as a regular file (links followed), in the listing order of the
// file system; deeper folders are not searched. None when `id` is not a
// transcript id, when `projects` cannot be listed, or when no folder holds
// the file. Logs nothing; blocks on the folder listing.
std::optional<std::filesystem::path> transcript_of(const std::filesystem::path& projects,
                                                   std::string_view id);

}  // namespace quillow_server::conversation
