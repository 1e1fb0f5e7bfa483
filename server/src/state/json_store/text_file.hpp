#pragma once

// Reading a store file whole: text that must be UTF-8.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "fs/read_file.hpp"
#include "json_store/io_error.hpp"

namespace quillow_server::json_store {

// The most a store file may hold. Store files are small (capped logs,
// per-scope lists, one board's scene), so this is far beyond any real one and
// only stops a reader from filling memory with whatever stands at the path.
inline constexpr std::size_t max_store_file_bytes = 256 * fs::mebibyte;

// The whole content of `path`, read with fs::read_file and the cap above. A
// missing file is an error of kind `not_found`; other failures of the system
// keep their errno (a folder: "Is a directory (os error 21)"); anything but a
// regular file after links: "not a regular file"; a larger file: "file larger
// than 256 MiB"; bytes that are not UTF-8 give kind `invalid_data` with the
// text "stream did not contain valid UTF-8" (no path). A read also removes,
// now and then, the temporary files a killed writer left in the folder (see
// fs::remove_stale_temporaries_now_and_then). Blocks on disk I/O.
std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path);

}  // namespace quillow_server::json_store
