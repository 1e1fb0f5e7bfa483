#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/log_capture.hpp"
#include "update_cycle.hpp"

namespace quillow_desktop::main {
namespace {

TEST(NotConfigured, SaysSoOnceAndTheMenuAnswersUpToDate) {
  quillow_testing::LogCapture log;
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
  EXPECT_EQ(log.messages(), std::vector<std::string>{"updates are not configured in this build"});
}

}  // namespace
}  // namespace quillow_desktop::main
