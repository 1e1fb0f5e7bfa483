#pragma once

// An open transcript, read-only. Claude Code keeps appending to its
// transcripts while we read them, so every reader works on plain positioned
// reads of one descriptor and decides itself how much of the file it sees.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "fs/fd.hpp"

namespace quillow_server::conversation {

class TranscriptFile {
 public:
  // Opens `path` for reading (following links) with fs::open_regular: never
  // blocks, even on a FIFO under a transcript's name. A missing or unreadable
  // file gives the platform's error, anything but a regular file
  // std::errc::invalid_argument (a folder: is_a_directory).
  static std::expected<TranscriptFile, std::error_code> open(const std::filesystem::path& path);

  // The file's current size, taken by seeking to its end.
  std::expected<std::uint64_t, std::error_code> size() const;

  // Reads exactly `out.size()` bytes at `offset`. A file that ends before
  // that (it became shorter since its size was taken) is an error too.
  std::expected<void, std::error_code> read_exact_at(std::uint64_t offset,
                                                     std::span<std::byte> out) const;

  // Reads up to `out.size()` bytes at `offset`; 0 means the end of the file.
  std::expected<std::size_t, std::error_code> read_at(std::uint64_t offset,
                                                      std::span<std::byte> out) const;

 private:
  explicit TranscriptFile(fs::Fd fd) : fd_(std::move(fd)) {}
  fs::Fd fd_;  // closed with the file
};

// The error of a read that found the file shorter than its size said.
std::error_code file_became_shorter();

// Reads the transcript at `path` forwards, one line at a time (without its
// "\n"; a last line still being written is given as it stands), until `line`
// returns false or the file ends. The text lives only during the call.
// Errors: those of TranscriptFile::open and of the reads. Blocks on the file.
std::expected<void, std::error_code> for_each_line(
    const std::filesystem::path& path, const std::function<bool(std::string_view)>& line);

}  // namespace quillow_server::conversation
