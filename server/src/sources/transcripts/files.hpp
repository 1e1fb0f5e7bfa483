#pragma once

// Which files are Claude Code transcripts, and finding them all.

#include <filesystem>
#include <vector>

namespace quillow_server::transcripts {

// True when the path's extension (the text after the last "." of the last
// component, a leading dot not counting) is exactly "jsonl", case-sensitive.
// Tests the text only.
bool is_transcript(const std::filesystem::path& path);

// Every entry below `folder`, at any depth, that is not a folder and whose
// extension is exactly "jsonl", sorted in path order (component by component,
// as bytes). Paths are spelled from `folder` as given. Links to folders are
// followed, each folder (device, inode) at most once, so a link loop ends.
// Folders or entries that cannot be read are skipped silently; a missing
// folder gives an empty list. Blocks on the file system.
std::vector<std::filesystem::path> transcript_files(const std::filesystem::path& folder);

}  // namespace quillow_server::transcripts
