// Session-start announcements: pending starts become "session-started"
// messages once Claude Desktop lists their session.

#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_fixture.hpp"
#include "routes/hook.hpp"
#include "serve/serve_app.hpp"
#include "tasks/session_starts.hpp"
#include "testing/eventually.hpp"
#include "testing/log_capture.hpp"

namespace quillow_server::api {
namespace {

namespace fixture = quillow_tools::desktop_fixture;
using hook_input::HookInput;
using hook_input::HookSource;
using quillow_testing::drain;
using session_starts::Clock;
using namespace std::chrono_literals;

HookInput fresh_start(std::string_view session) {
  return HookInput{.session_id = std::string(session),
                   .hook_event_name = "SessionStart",
                   .source = HookSource::startup,
                   .prompt = std::nullopt,
                   .prompt_id = std::nullopt};
}

// The message a start of a session of scope (account 1, org 1) gives.
std::string started(std::string_view session) {
  return R"(session-started:{"scope":{"accountId":")" + std::string(fixture::kAccount1) +
         R"(","orgId":")" + std::string(fixture::kOrg1) + R"("},"sessionId":")" +
         std::string(session) + R"("})";
}

// The announce steps' warnings among what was logged (reading the fixture's
// decoy session files logs warnings of its own).
std::vector<std::string> announce_warnings(const quillow_testing::LogCapture& log) {
  std::vector<std::string> out;
  for (auto& message : log.messages())
    if (message.starts_with("session starts")) out.push_back(message);
  return out;
}

TEST(AnnounceGate, OneRunAtATimeWithAtMostOneStepQueued) {
  state::AnnounceGate gate;
  EXPECT_TRUE(gate.enter());   // starts a run
  EXPECT_FALSE(gate.enter());  // queued behind it
  EXPECT_FALSE(gate.enter());  // the same queued step
  EXPECT_FALSE(gate.enter());
  EXPECT_TRUE(gate.next());   // the run goes on with the queued step, once
  EXPECT_FALSE(gate.next());  // and then ends
  EXPECT_TRUE(gate.enter());  // a new run
  EXPECT_FALSE(gate.next());
}

class AnnounceStep : public ::testing::Test {
 protected:
  quillow_testing::ServerFolders folders_;
  quillow_server::api::Pools pools_;
  state::AppHandle app_ = quillow_testing::make_test_app(pools_, folders_);
  changes::Receiver changes_ = app_->changes.subscribe();
  // A fixed monotonic clock: starts are recorded at t0.
  const Clock::time_point t0_ = Clock::time_point(1000h);

  void record(std::string_view session, Clock::time_point at) {
    ASSERT_TRUE(app_->session_starts.record(fresh_start(session), at));
  }
};

TEST_F(AnnounceStep, AnnouncesStartsClaudeDesktopListsUnderEitherClaudeCodeId) {
  record(fixture::kParserAssistantCli, t0_);
  record(fixture::kScratchCli, t0_);
  ASSERT_TRUE(session_starts::announce_found_now(*app_, t0_ + 1s).has_value());
  auto sent = drain(changes_);
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent,
            (std::vector<std::string>{started(fixture::kParser), started(fixture::kScratch)}));
  EXPECT_FALSE(app_->session_starts.is_waiting());
  // Announced once: the next step finds nothing.
  ASSERT_TRUE(session_starts::announce_found_now(*app_, t0_ + 2s).has_value());
  EXPECT_TRUE(drain(changes_).empty());
}

TEST_F(AnnounceStep, AStartNobodyListsIsDroppedSilentlyAfter120Seconds) {
  quillow_testing::LogCapture log;
  record("never-listed", t0_);
  ASSERT_TRUE(session_starts::announce_found_now(*app_, t0_ + 119s).has_value());
  EXPECT_TRUE(app_->session_starts.is_waiting());
  ASSERT_TRUE(session_starts::announce_found_now(*app_, t0_ + 120s).has_value());
  EXPECT_FALSE(app_->session_starts.is_waiting());
  EXPECT_TRUE(drain(changes_).empty());
  EXPECT_TRUE(announce_warnings(log).empty());
}

TEST_F(AnnounceStep, AnUnreadableClaudeDesktopKeepsEveryStartPending) {
  folders_.root().write("claude/config.json", "{");
  record(fixture::kParserCli, t0_);
  auto outcome = session_starts::announce_found_now(*app_, t0_ + 500s);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().starts_with("Claude Desktop's format changed? ")) << outcome.error();
  EXPECT_TRUE(app_->session_starts.is_waiting());
  EXPECT_TRUE(drain(changes_).empty());
}

// The task and the hook endpoint on a running runtime.
class AnnounceTask : public AnnounceStep {
 protected:
  boost::asio::io_context& io_ = quillow_testing::lasting_io_context();
  std::thread runner_;
  std::atomic<int> pending_steps_{0};

  void SetUp() override {
    // The task as follow_changes starts it, with a clock that counts the
    // steps that found a start pending.
    boost::asio::co_spawn(io_,
                          session_starts::follow_changes_loop(app_->changes.subscribe(), app_,
                                                              [this] {
                                                                ++pending_steps_;
                                                                return Clock::now();
                                                              }),
                          boost::asio::detached);
    runner_ = std::thread([this] {
      auto work = boost::asio::make_work_guard(io_);
      io_.run();
    });
  }
  void TearDown() override {
    io_.stop();
    runner_.join();
  }

  // The messages received until `count` have arrived (or 10 s passed).
  std::vector<std::string> receive(std::size_t count) {
    std::vector<std::string> all;
    quillow_testing::eventually([&] {
      for (auto& m : drain(changes_))
        all.push_back(std::move(m));
      return all.size() >= count;
    });
    return all;
  }
};

TEST_F(AnnounceTask, ASessionIdThatIsNotValidLosesEveryStartOfTheStep) {
  folders_.root().write(
      std::filesystem::path("claude/claude-code-sessions") / fixture::kAccount1Folder /
          fixture::kOrg1Folder / "local_bad.json",
      R"({"sessionId":"local_bad","title":"Bad","lastActivityAt":1,"cliSessionId":"cli-bad"})");
  record("cli-bad", t0_);
  record(fixture::kParserCli, t0_);
  quillow_testing::LogCapture log;
  boost::asio::co_spawn(io_, session_starts::announce_if_waiting(app_, [this] { return t0_; }),
                        boost::asio::detached);
  ASSERT_TRUE(quillow_testing::eventually([&] { return !announce_warnings(log).empty(); }));
  EXPECT_TRUE(drain(changes_).empty());
  EXPECT_FALSE(app_->session_starts.is_waiting());
  const auto warnings = announce_warnings(log);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("session starts not announced: local_bad: ")) << warnings[0];
}

TEST_F(AnnounceTask, AFreshStartOfAListedSessionIsAnnouncedWithoutAnyChanged) {
  boost::asio::co_spawn(
      io_, routes::take_hook(app_, fresh_start(fixture::kParserCli), io_.get_executor()),
      boost::asio::use_future)
      .get();
  EXPECT_EQ(receive(1), std::vector<std::string>{started(fixture::kParser)});
  EXPECT_TRUE(quillow_testing::eventually([&] { return !app_->session_starts.is_waiting(); }));
}

TEST_F(AnnounceTask, OnlyChangedAndLagReportsRunAStep) {
  // A start Claude Desktop does not list yet: every step looks for it.
  record("cli-late", Clock::now());
  for (const std::string_view other : {"board-scene", "layout-saved", "session-started"})
    (void)app_->changes.send(changes::Message{other, "{}"});
  app_->changes.notify();
  // The steps are taken in order, so once the one for "changed" ran, any for
  // the three before it would have.
  ASSERT_TRUE(quillow_testing::eventually([&] { return pending_steps_ > 0; }));
  EXPECT_EQ(receive(4).size(), 4u);
  EXPECT_TRUE(app_->session_starts.is_waiting());

  // Then its session file appears.
  folders_.root().write(std::filesystem::path("claude/claude-code-sessions") /
                            fixture::kAccount1Folder / fixture::kOrg1Folder /
                            "local_77777777-7777-4777-8777-777777777777.json",
                        R"({"sessionId":"local_77777777-7777-4777-8777-777777777777",)"
                        R"("title":"Late","lastActivityAt":1,"cliSessionId":"cli-late"})");
  app_->changes.notify();
  // The first step may still be reading when the file appears: then it is the
  // one that announces, before or after the second "changed".
  auto last = receive(2);
  std::sort(last.begin(), last.end());
  std::vector<std::string> expected{"changed",
                                    started("local_77777777-7777-4777-8777-777777777777")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(last, expected);
  // Two steps for the two "changed", or one when the first step read Claude
  // Desktop's folder after the file was written (the count is taken as a step
  // begins, its read comes after) and so left nothing pending for the second.
  // A step for any of the three other messages would make it four or more.
  EXPECT_GE(pending_steps_, 1);
  EXPECT_LE(pending_steps_, 2);
}

TEST_F(AnnounceTask, ManyFreshStartsAreAllAnnouncedThroughTheQueue) {
  const std::string_view sessions[] = {fixture::kParserCli, fixture::kScratchCli,
                                       fixture::kUntitledCli};
  for (int round = 0; round < 20; ++round) {
    for (const auto session : sessions)
      boost::asio::co_spawn(io_, routes::take_hook(app_, fresh_start(session), io_.get_executor()),
                            boost::asio::use_future)
          .get();
  }
  EXPECT_TRUE(quillow_testing::eventually([&] { return !app_->session_starts.is_waiting(); }));
  auto sent = receive(3);
  // Every start was announced at least once; a start recorded again after
  // it was announced is announced again.
  for (const auto id : {fixture::kParser, fixture::kScratch, fixture::kUntitled})
    EXPECT_NE(std::find(sent.begin(), sent.end(), started(id)), sent.end()) << id;
}

}  // namespace
}  // namespace quillow_server::api
