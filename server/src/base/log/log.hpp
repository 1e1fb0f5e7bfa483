#pragma once

// The one logging facade. Every module logs through a named logger whose name
// is its module path ("quillow_server::watch"); warnings and errors are the
// levels in use. By default records go to standard output; the desktop shell
// adds its log file, and tests can swap the sinks to read what was logged.

#include <memory>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

namespace quillow_server::log {

// The logger for `target`, made on first use with the current sinks.
// Thread-safe.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

// Replaces the sinks of every logger, existing and future. Call it before
// other threads log (at start-up, or at the start of a test).
void set_sinks(std::vector<spdlog::sink_ptr> sinks);

// Flushes every logger (before an abort, for one).
void flush();

}  // namespace quillow_server::log
