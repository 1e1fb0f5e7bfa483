#include "logging.hpp"

#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <spdlog/details/file_helper.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "log/log.hpp"

namespace quillow_desktop::logging {

namespace {

// The log file (appended to), flushed after each record: records reach it
// only at warn and above, few and each worth keeping, and a crash or a kill
// must not leave them in a buffer. Opening it throws when it cannot be made.
class FlushedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit FlushedFileSink(const std::filesystem::path& path) { file_.open(path.string()); }

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    file_.write(formatted);
    file_.flush();
  }
  void flush_() override { file_.flush(); }

 private:
  spdlog::details::file_helper file_;
};

}  // namespace

std::filesystem::path log_file(const platform::Folders& folders) {
  return folders.logs / "velquin.log";
}

void start(const std::optional<platform::Folders>& folders) {
  std::vector<spdlog::sink_ptr> sinks;
  sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  if (folders) {
    std::error_code ec;
    std::filesystem::create_directories(folders->logs, ec);
    if (!ec) {
      try {
        sinks.push_back(std::make_shared<FlushedFileSink>(log_file(*folders)));
      } catch (const std::exception&) {
        // Logging to standard output still works.
      }
    }
  }
  for (auto& sink : sinks)
    sink->set_level(spdlog::level::warn);
  quillow_server::log::set_sinks(std::move(sinks));
}

}  // namespace quillow_desktop::logging
