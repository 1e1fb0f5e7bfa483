#pragma once

// Reading a whole file that must hold UTF-8 text.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "json_store/io_error.hpp"

namespace quillow_server::json_store {

// The whole content of `path`. A missing file is an error of kind
// `not_found`; other failures of the system keep their errno (a folder:
// "Is a directory (os error 21)"). Bytes that are not UTF-8 give kind
// `invalid_data` with the text "stream did not contain valid UTF-8" (no path).
// Blocks on disk I/O.
std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path);

}  // namespace quillow_server::json_store
