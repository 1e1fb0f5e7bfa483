/*
 * Swaps the server's log sinks for a ring buffer holding the last 4096 entries while the object
 * lives. On destruction it installs a plain stdout sink, not whatever sink was set before.
 */
#include "testing/log_capture.hpp"

#include <spdlog/sinks/stdout_sinks.h>

#include "log/log.hpp"

namespace quillow_testing {

LogCapture::LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096)) {
  sink_->set_pattern("%v");
  quillow_server::log::set_sinks({sink_});
}

LogCapture::~LogCapture() {
  quillow_server::log::set_sinks({std::make_shared<spdlog::sinks::stdout_sink_mt>()});
}

std::vector<std::string> LogCapture::messages() const {
  std::vector<std::string> out = sink_->last_formatted();
  for (auto& m : out) {
    // Formatted entries can end in line-end bytes, which are stripped so tests compare bare
    // message text.
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r'))
      m.pop_back();
  }
  return out;
}

}  // namespace quillow_testing
