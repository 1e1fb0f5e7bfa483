#pragma once

// The lines of a transcript that hold one of a few byte needles, found
// without cutting the whole file into lines. Chapter marks are a handful of
// lines in transcripts of a hundred megabytes and more, and the first page of
// every conversation looks for them: the needles are searched in large
// blocks, and only the lines around a hit are taken out.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace quillow_server::conversation {

// Below this many bytes per part, a thread of its own costs more than it
// saves.
inline constexpr std::uint64_t kNeedlePartBytes = std::uint64_t{16} << 20;

// Calls `line` once for every line of the transcript at `path` that contains
// at least one of `needles` as a byte substring, in file order. Lines are
// those of for_each_line (split at "\n", without it; a last line without a
// line feed counts, as it stands). The file is read up to the size it had
// when it was opened; bytes appended later are not seen. A transcript of
// many megabytes is searched in a few parts at once (at most four, each of at
// least `part_bytes`, which is for tests; callers keep the default), the
// first on the caller's thread and the others each on a thread of its own;
// `line` is always called on the caller's thread. The text lives only during
// the call.
//
// REQUIRES: every needle is at least two bytes long.
// Errors: those of opening and reading the file (nothing is called after a
// failed read). Blocks on the file.
std::expected<void, std::error_code> for_each_line_with(
    const std::filesystem::path& path, std::span<const std::string> needles,
    const std::function<void(std::string_view)>& line, std::uint64_t part_bytes = kNeedlePartBytes);

}  // namespace quillow_server::conversation
