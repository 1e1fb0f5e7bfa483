#pragma once

// Opening files that other programs write, and reading such a file whole.
//
// The files read here (transcripts, Claude Code's settings, Claude Desktop's
// files, our own store files) live in folders other programs also write to. A
// FIFO or a device under such a name (a "x.jsonl" FIFO in the projects folder,
// settings.json linked to /dev/zero) must neither block the reader forever nor
// make it read without end: files are opened without blocking, must be
// regular files once links are followed, and whole-file reads stop at a cap.

#include <sys/stat.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "fs/fd.hpp"
#include "fs/io_error.hpp"

namespace quillow_server::fs {

inline constexpr std::size_t mebibyte = std::size_t{1} << 20;

// A file opened for reading, with its metadata taken from the descriptor.
struct OpenFile {
  Fd fd;
  struct stat metadata {};
};

// Opens `path` read-only, following links (none below a confined folder, see
// beneath.hpp: a link there fails with ELOOP), without blocking (O_NONBLOCK: an
// open of a FIFO returns at once; reads of a regular file are unchanged by
// it). What was opened must be a regular file: a folder gives EISDIR ("Is a
// directory (os error 21)"), anything else (a FIFO, a device, ...) an error
// with the text "not a regular file" (errno EINVAL). A failed open gives the
// system's error (ENOENT: kind `not_found`). Does not block beyond the open.
std::expected<OpenFile, IoError> open_regular(const std::filesystem::path& path);

// The whole content of a file that must hold text, and the file's metadata as
// it was opened.
struct WholeFile {
  std::string text;
  struct stat metadata {};
};

// Reads `path` whole through open_regular (so its errors first). A file of
// more than `max_bytes` bytes, by its size or by what a read gives, is an
// error with errno EFBIG and the text "file larger than N MiB" (N bytes when
// the cap is no whole number of MiB); a failed read gives the system's error;
// bytes that are not UTF-8 give kind `invalid_data` with the text "stream did
// not contain valid UTF-8". No error names the path: callers add it where
// they show it. Blocks on disk I/O.
std::expected<WholeFile, IoError> read_file(const std::filesystem::path& path,
                                            std::size_t max_bytes);

}  // namespace quillow_server::fs
