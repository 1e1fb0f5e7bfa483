#pragma once

// Where the shell's log records go: warnings and errors, to standard output
// and to "velquin.log" in the log folder. The file is what the error page
// sends the user to, so it holds every record as soon as it is written, also
// when the process is killed a moment later.

#include <filesystem>
#include <optional>

#include "folders.hpp"

namespace quillow_desktop::logging {

// "velquin.log" in the log folder.
std::filesystem::path log_file(const platform::Folders& folders);

// Sends every logger's records at warn and above to standard output and, when
// the folders are known and the log folder can be made, to the log file
// (appended to). Each record is in the file as soon as it is logged (standard
// output flushes each record too). Call it once, before other threads log.
void start(const std::optional<platform::Folders>& folders);

}  // namespace quillow_desktop::logging
