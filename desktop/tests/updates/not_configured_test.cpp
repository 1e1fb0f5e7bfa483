#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "log/log.hpp"
#include "testing/log_capture.hpp"
#include "update_cycle.hpp"

namespace quillow_desktop::main {
namespace {

TEST(NotConfigured, SaysSoOnceAndTheMenuAnswersUpToDate) {
  quillow_testing::LogCapture log;
  // With the level: a build without a release host is in its normal state,
  // so this is news (info), not a warning the log file keeps.
  auto leveled = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  leveled->set_pattern("%l: %v");
  quillow_server::log::set_sinks({leveled});
  // Loggers keep warnings and errors only; this one shows its info records
  // too for the test.
  const auto updates_logger = quillow_server::log::logger("quillow_desktop::updates");
  updates_logger->set_level(spdlog::level::info);
  std::vector<std::string> texts;
  auto cycle = updates_not_configured([&](std::string text) { texts.push_back(std::move(text)); });
  cycle->start();
  cycle->wake();
  cycle->on_offer_wanted();
  cycle->on_close_requested("main");
  cycle->restart(false);
  EXPECT_TRUE(texts.empty());
  cycle->on_update_clicked();
  EXPECT_EQ(texts, std::vector<std::string>{"Up to Date (0.6.0)"});
  auto logged = leveled->last_formatted();
  for (auto& line : logged)
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
  updates_logger->set_level(spdlog::level::warn);
  EXPECT_EQ(logged, std::vector<std::string>{"info: updates are not configured in this build"});
}

}  // namespace
}  // namespace quillow_desktop::main
