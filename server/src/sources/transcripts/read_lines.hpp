#pragma once

// Reading the complete lines of one transcript from an offset on.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>

#include "fs/io_error.hpp"
#include "transcripts/lines_index.hpp"

namespace quillow_server::transcripts {

// Where a read starts or ended.
struct LinePosition {
  std::uint64_t offset = 0;
  // The offset lies inside an over-long line being skipped: the bytes up to
  // the next newline are skipped before lines are handed over again.
  bool inside_long_line = false;

  friend bool operator==(const LinePosition&, const LinePosition&) = default;
};

// The size of one read from the file.
inline constexpr std::size_t read_chunk_bytes = 1 << 20;

// Reads `path` from `start` in chunks of 1 MiB and hands each run of complete
// lines (one run per chunk that holds a newline) to every reader, in order. A
// line longer than one chunk is gathered and handed over whole. A final line
// without "\n" is not handed over: the returned offset lies just past the last
// newline handed over, and that line is read again by the next read.
//
// A line longer than `max_line_bytes` is not gathered: its bytes up to the
// next newline are skipped, the offset moves past them, and one WARN names the
// file (target quillow_server::transcripts::tail).
//
// Opens the file with fs::open_regular (without blocking; a FIFO or device
// under a transcript's name is an error, "not a regular file"). Fails with
// that error or the system's when the file cannot be opened or read; runs
// handed over before the failure stay handed over. Blocks on the file.
std::expected<LinePosition, fs::IoError> read_lines_from(
    const std::filesystem::path& path, LinePosition start,
    std::span<const std::unique_ptr<tail::LineReader>> readers, std::size_t max_line_bytes);

}  // namespace quillow_server::transcripts
