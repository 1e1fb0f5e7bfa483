/*
 * Tests the update Cycle against the fakes: FakeShell records menu texts, page emits, closes and
 * execs, and queues main-thread tasks until the test runs them. FakeInstaller answers checks from
 * a script whose last answer repeats, and FakeClock moves only when the test advances it. Harness
 * builds all three and hands them to a Cycle running version 0.6.0. The tests cover relaunch
 * argument rules, single checks, marking an install, offering a restart to pages, restarts started
 * by a close, a click or an offer, and the background loop's timing on the fake clock.
 */
#include "updates/updates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.hpp"
#include "testing/eventually.hpp"
#include "testing/log_capture.hpp"
#include "updates/relaunch.hpp"

namespace quillow_desktop::updates {
namespace {

using quillow_testing::eventually;
using std::chrono::seconds;
using testing::FakeClock;
using testing::FakeInstaller;
using testing::FakeShell;

const std::vector<std::string> hidden_launch = {"/opt/velquin/velquin", "--hidden"};

struct Harness {
  // By default the installer answers nullopt, meaning nothing newer, for every check, and the
  // launch was started hidden.
  explicit Harness(std::vector<InstallResult> answers = {std::nullopt},
                   std::vector<std::string> args = hidden_launch)
      : installer(std::move(answers)),
        cycle(shell, installer, clock, {"0.6.0", std::move(args), "/opt/velquin/velquin"}) {}

  // The Cycle is declared last so that the shell, installer and clock it is handed are built
  // before it.
  FakeShell shell;
  FakeInstaller installer;
  FakeClock clock;
  Cycle cycle;
};

TEST(RelaunchArguments, DropEveryHiddenAndAddOneWhenNoWindowShows) {
  struct Case {
    std::vector<std::string> args;
    bool show_window;
    std::vector<std::string> expected;
  };
  // Only an exact "--hidden" after the program's own name is dropped. For {"velquin", "--hidden",
  // "x", "--hidden"} with no window, both are dropped and one is appended, giving {"velquin", "x",
  // "--hidden"}; lookalike flags stay, and an empty list becomes just {"--hidden"}.
  const std::vector<Case> cases = {
      {{"velquin"}, true, {"velquin"}},
      {{"velquin"}, false, {"velquin", "--hidden"}},
      {{"velquin", "--hidden", "--hidden"}, true, {"velquin"}},
      {{"velquin", "--hidden", "x", "--hidden"}, false, {"velquin", "x", "--hidden"}},
      {{"velquin", "--hidden=1", "--HIDDEN", "-hidden"},
       true,
       {"velquin", "--hidden=1", "--HIDDEN", "-hidden"}},
      {{"--hidden", "a"}, true, {"--hidden", "a"}},  // the program's own name stays
      {{}, false, {"--hidden"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(relaunch_arguments(c.args, c.show_window), c.expected);
}

TEST(CheckOnce, NothingNewerSaysUpToDateEveryTime) {
  Harness h;
  h.cycle.check_once();
  h.cycle.check_once();
  // Each nothing-newer check sets the text again and sends nothing to the pages.
  EXPECT_EQ(h.shell.item_texts(),
            (std::vector<std::string>{"Up to Date (0.6.0)", "Up to Date (0.6.0)"}));
  EXPECT_TRUE(h.shell.emits().empty());
}

TEST(CheckOnce, AnErrorWarnsAndLeavesTheText) {
  quillow_testing::LogCapture log;
  // The first check sets the up-to-date text; the second fails, which is only logged, so the last
  // text stays.
  Harness h({std::nullopt, std::unexpected(std::string("network is down"))});
  h.cycle.check_once();
  h.cycle.check_once();
  EXPECT_EQ(h.shell.item_text(), "Up to Date (0.6.0)");
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"update not installed: network is down"}));
}

TEST(CheckOnce, AnInstallWithAWindowOffersARestart) {
  // With a window open, an install is recorded, the item offers a restart, and the pages get the
  // version as a JSON string.
  Harness h({std::string("0.6.1")});
  h.shell.open_window("main");
  h.cycle.check_once();
  EXPECT_EQ(h.shell.item_text(), "Restart to Update (0.6.1)");
  EXPECT_EQ(h.cycle.installed(), "0.6.1");
  ASSERT_EQ(h.shell.emits().size(), 1u);
  EXPECT_EQ(h.shell.emits()[0].event, "update-installed");
  EXPECT_EQ(h.shell.emits()[0].payload, "\"0.6.1\"");
  EXPECT_EQ(h.shell.pending_tasks(), 0u);  // nothing restarts yet

  // Nothing is checked after an install.
  h.cycle.check_once();
  // The installer ran only once: checks stop once an install is recorded.
  EXPECT_EQ(h.installer.calls(), 1);
}

TEST(CheckOnce, AnInstallWithoutAWindowRestartsHiddenAtOnce) {
  // With no window, the launch arguments lack "--hidden", so the restart must add it.
  Harness h({std::string("0.6.1")}, {"/opt/velquin/velquin"});
  h.cycle.check_once();
  // The install is not recorded and the item keeps its default text; a restart is queued instead.
  EXPECT_EQ(h.cycle.installed(), std::nullopt);
  EXPECT_EQ(h.shell.item_text(), "Check for Updates\u2026");
  ASSERT_EQ(h.shell.pending_tasks(), 1u);
  EXPECT_TRUE(h.shell.execs().empty());  // only on the main thread
  h.shell.run_main_tasks();
  ASSERT_EQ(h.shell.execs().size(), 1u);
  // The shell is released before the exec.
  EXPECT_EQ(h.shell.releases(), 1);
  EXPECT_EQ(h.shell.execs()[0].program, "/opt/velquin/velquin");
  EXPECT_EQ(h.shell.execs()[0].args,
            (std::vector<std::string>{"/opt/velquin/velquin", "--hidden"}));
}

TEST(MarkInstalled, TheFirstVersionStaysTheTextFollowsTheLast) {
  Harness h;
  h.shell.open_window("main");
  // After two installs, installed() keeps 0.6.1 and the second emit still carries it, while the
  // text shows 0.6.2.
  h.cycle.mark_installed("0.6.1");
  h.cycle.mark_installed("0.6.2");
  EXPECT_EQ(h.cycle.installed(), "0.6.1");
  EXPECT_EQ(h.shell.item_text(), "Restart to Update (0.6.2)");
  ASSERT_EQ(h.shell.emits().size(), 2u);
  EXPECT_EQ(h.shell.emits()[1].payload, "\"0.6.1\"");
}

TEST(OfferRestart, PagesAskingGetTheOfferOnlyAfterAnInstall) {
  Harness h;
  h.shell.open_window("main");
  // Before any install a page asking for the offer gets nothing; afterwards it gets the installed
  // version again as a second emit.
  h.cycle.on_offer_wanted();
  EXPECT_TRUE(h.shell.emits().empty());
  h.cycle.mark_installed("0.7.0");
  h.cycle.on_offer_wanted();
  ASSERT_EQ(h.shell.emits().size(), 2u);
  EXPECT_EQ(h.shell.emits()[1].payload, "\"0.7.0\"");
}

TEST(OfferRestart, AFailedSendWarns) {
  quillow_testing::LogCapture log;
  Harness h;
  h.shell.open_window("main");
  // A failed emit is logged and does not stop the menu text from changing.
  h.shell.fail_emit("no page listens");
  h.cycle.mark_installed("0.6.1");
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"update prompt not sent: no page listens"}));
  EXPECT_EQ(h.shell.item_text(), "Restart to Update (0.6.1)");
}

TEST(CloseRequested, OnlyTheLastWindowRestartsAndOnlyAfterAnInstall) {
  // Closes before an install queue nothing. After one, closing a window while another is open
  // queues nothing, and only the last window's close restarts, hidden because no window will show.
  Harness h({std::nullopt}, {"velquin"});
  h.shell.open_window("main");
  h.shell.open_window("view:/boards");
  h.cycle.on_close_requested("main");
  h.cycle.on_close_requested("view:/boards");
  EXPECT_EQ(h.shell.pending_tasks(), 0u);  // nothing installed

  h.cycle.mark_installed("0.6.1");
  h.cycle.on_close_requested("view:/boards");
  EXPECT_EQ(h.shell.pending_tasks(), 0u);  // another window stays open
  h.shell.close_window("view:/boards");
  h.cycle.on_close_requested("main");
  h.shell.close_window("main");
  h.shell.run_main_tasks();
  ASSERT_EQ(h.shell.execs().size(), 1u);
  EXPECT_EQ(h.shell.execs()[0].args, (std::vector<std::string>{"velquin", "--hidden"}));
}

TEST(UpdateClicked, AfterAnInstallRestartsShowingAWindowWhenOneIsOpen) {
  struct Case {
    bool window_open;
    std::vector<std::string> expected;
  };
  for (const auto& c : std::vector<Case>{{true, {"velquin"}}, {false, {"velquin", "--hidden"}}}) {
    // Both "--hidden" flags are dropped when a window is open at the click; with none open, one
    // "--hidden" is put back. The installer is never called because after an install a click
    // restarts instead of checking.
    Harness h({std::nullopt}, {"velquin", "--hidden", "--hidden"});
    h.shell.open_window("main");
    h.cycle.mark_installed("0.6.1");
    if (!c.window_open) h.shell.close_window("main");
    h.cycle.on_update_clicked();
    h.shell.run_main_tasks();
    h.shell.let_pages_leave();
    h.shell.run_main_tasks();
    ASSERT_EQ(h.shell.execs().size(), 1u);
    EXPECT_EQ(h.shell.execs()[0].args, c.expected);
    EXPECT_EQ(h.installer.calls(), 0);
  }
}

// What a page keeps as it leaves (a drawing not saved yet) is written out
// only while the shell still runs, so exec waits for every page.
TEST(UpdateClicked, TheRestartWaitsForEveryPageToLeave) {
  struct Case {
    const char* asked_by;
    void (*ask)(Cycle&);
  };
  const std::vector<Case> cases = {
      {"the menu's item", [](Cycle& cycle) { cycle.on_update_clicked(); }},
      {"the pages' offer", [](Cycle& cycle) { cycle.restart(true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked_by);
    Harness h({std::nullopt}, {"velquin"});
    h.shell.open_window("main");
    h.shell.open_window("view:/boards/b1");
    h.cycle.mark_installed("0.6.1");
    // After the ask, the windows are closed once, but nothing is released or executed until the
    // pages have left.
    c.ask(h.cycle);
    h.shell.run_main_tasks();
    EXPECT_EQ(h.shell.closes(), 1);
    EXPECT_FALSE(h.shell.any_window());
    EXPECT_EQ(h.shell.releases(), 0);
    EXPECT_TRUE(h.shell.execs().empty());

    h.shell.let_pages_leave();
    h.shell.run_main_tasks();
    EXPECT_EQ(h.shell.closes(), 1);
    EXPECT_EQ(h.shell.releases(), 1);
    ASSERT_EQ(h.shell.execs().size(), 1u);
    EXPECT_EQ(h.shell.execs()[0].args, (std::vector<std::string>{"velquin"}));
  }
}

// The user who closes the last window and asks for it again right away gets
// it: the restart the close began waits a while for that, and is called off
// then. A restart the user asked for goes on as soon as the pages have left.
TEST(Restart, OnlyTheLastWindowsCloseHoldsTheRestartForTheUserToAskAgain) {
  using std::chrono::milliseconds;
  struct Case {
    const char* asked_by;
    void (*ask)(Cycle&, FakeShell&);
    milliseconds no_sooner;
  };
  const std::vector<Case> cases = {
      {"the last window's close",
       [](Cycle& cycle, FakeShell& shell) {
         cycle.on_close_requested("main");
         shell.close_window("main");
       },
       milliseconds(2000)},
      {"the menu's item", [](Cycle& cycle, FakeShell&) { cycle.on_update_clicked(); }, {}},
      {"the pages' offer", [](Cycle& cycle, FakeShell&) { cycle.restart(true); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked_by);
    Harness h({std::nullopt}, {"velquin"});
    h.shell.open_window("main");
    h.cycle.mark_installed("0.6.1");
    c.ask(h.cycle, h.shell);
    h.shell.run_main_tasks();
    // Each close records how long it must wait at the least: 2000 ms when the last window's close
    // starts the restart, zero when the user asked for it.
    EXPECT_EQ(h.shell.close_waits(), std::vector<milliseconds>{c.no_sooner});
  }
}

// Each click runs a check off the test thread, so the test polls for each new text.
TEST(UpdateClicked, BeforeAnInstallEachClickChecksOnce) {
  Harness h;
  h.cycle.on_update_clicked();
  EXPECT_TRUE(eventually([&] { return h.shell.item_texts().size() == 1; }));
  h.cycle.on_update_clicked();
  EXPECT_TRUE(eventually([&] { return h.shell.item_texts().size() == 2; }));
  EXPECT_EQ(h.shell.item_text(), "Up to Date (0.6.0)");
  EXPECT_EQ(h.installer.calls(), 2);
}

TEST(Restart, ARefusedDispatchIsLoggedAndChangesNothing) {
  quillow_testing::LogCapture log;
  Harness h;
  h.shell.open_window("main");
  h.cycle.mark_installed("0.6.1");
  // A refused dispatch is logged with its reason; the install stays recorded and no exec happens.
  h.shell.refuse_dispatch("the main loop is gone");
  h.cycle.restart(true);
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{"restart not scheduled: the main loop is gone"}));
  EXPECT_EQ(h.cycle.installed(), "0.6.1");
  EXPECT_TRUE(h.shell.execs().empty());
}

// ---- The loop, on a clock the test moves.

// Waits until the loop sleeps again after `sleeps_before`, and returns its
// deadline in seconds. A clock moved short of the deadline still wakes the
// loop, which looks at the time and sleeps again: a test waits for that sleep
// before it wakes the loop itself, or it would take that sleep for the one
// after the wake.
long next_sleep(const FakeClock& clock, int sleeps_before) {
  // A deadline of -1 means the loop never slept.
  EXPECT_TRUE(eventually([&] { return clock.sleeps() > sleeps_before; }));
  return clock.deadline().value_or(-1);
}

// The first check runs at t=0, so the loop sleeps until 600; a check at 600 gives 1200.
TEST(Loop, ChecksAtOnceThenEveryPeriodAfterTheLastCheckEnded) {
  Harness h;
  h.cycle.start();
  EXPECT_EQ(next_sleep(h.clock, 0), 600);
  EXPECT_EQ(h.installer.calls(), 1);

  int sleeps = h.clock.sleeps();
  h.clock.advance(seconds(600));
  EXPECT_EQ(next_sleep(h.clock, sleeps), 1200);
  EXPECT_EQ(h.installer.calls(), 2);

  // A check that takes long moves the next one to a period after it ended.
  h.installer.hold();
  sleeps = h.clock.sleeps();
  h.clock.advance(seconds(600));
  ASSERT_TRUE(eventually([&] { return h.installer.waiting() == 1; }));
  // The third check starts at 1200 and is held until t=1300, so the next deadline is 1300 + 600 =
  // 1900.
  h.clock.advance(seconds(100));
  h.installer.release();
  EXPECT_EQ(next_sleep(h.clock, sleeps), 1900);
  EXPECT_EQ(h.installer.calls(), 3);
}

TEST(Loop, AWakeWithinSixtySecondsIsDroppedLaterOneChecksAndMovesTheTimer) {
  Harness h;
  h.cycle.start();
  EXPECT_EQ(next_sleep(h.clock, 0), 600);

  int sleeps = h.clock.sleeps();
  // At t=30 the loop wakes, finds its deadline not reached and sleeps until 600 again; a wake 30 s
  // after the last check is then dropped.
  h.clock.advance(seconds(30));
  EXPECT_EQ(next_sleep(h.clock, sleeps), 600);
  sleeps = h.clock.sleeps();
  h.cycle.wake();
  EXPECT_EQ(next_sleep(h.clock, sleeps), 600);
  EXPECT_EQ(h.installer.calls(), 1);

  sleeps = h.clock.sleeps();
  // At t=61 a wake is more than 60 s after the check at 0, so it checks and the deadline becomes
  // 61 + 600 = 661.
  h.clock.advance(seconds(31));
  EXPECT_EQ(next_sleep(h.clock, sleeps), 600);
  sleeps = h.clock.sleeps();
  h.cycle.wake();
  EXPECT_EQ(next_sleep(h.clock, sleeps), 661);
  EXPECT_EQ(h.installer.calls(), 2);
}

TEST(Loop, FocusDuringACheckCausesNoExtraCheck) {
  Harness h;
  h.installer.hold();
  h.cycle.start();
  ASSERT_TRUE(eventually([&] { return h.installer.waiting() == 1; }));
  // However many wakes arrive during the held check, only the one check ran; it ended at t=5, so
  // the next deadline is 605.
  h.cycle.wake();
  h.cycle.wake();
  h.cycle.wake();
  h.clock.advance(seconds(5));
  h.installer.release();
  // The stored permit is taken and dropped before the loop sleeps again.
  EXPECT_EQ(next_sleep(h.clock, 0), 605);
  EXPECT_EQ(h.installer.calls(), 1);
}

TEST(Loop, MenuChecksDoNotMoveTheTimer) {
  Harness h;
  h.cycle.start();
  EXPECT_EQ(next_sleep(h.clock, 0), 600);
  int sleeps = h.clock.sleeps();
  h.clock.advance(seconds(100));
  EXPECT_EQ(next_sleep(h.clock, sleeps), 600);
  // A menu check at t=100 leaves the loop's deadline at 600.
  h.cycle.on_update_clicked();
  ASSERT_TRUE(eventually([&] { return h.installer.calls() == 2; }));
  // A focus now still counts from the loop's own check, 100 s ago.
  sleeps = h.clock.sleeps();
  // The loop's own check was at 0, so a wake at t=100 checks and the deadline moves to 700.
  h.cycle.wake();
  EXPECT_EQ(next_sleep(h.clock, sleeps), 700);
  EXPECT_EQ(h.installer.calls(), 3);
}

TEST(Loop, AfterAnInstallNeitherTickNorFocusChecks) {
  Harness h({std::string("0.6.1")});
  h.shell.open_window("main");
  h.cycle.start();
  EXPECT_EQ(next_sleep(h.clock, 0), 600);
  ASSERT_EQ(h.cycle.installed(), "0.6.1");

  int sleeps = h.clock.sleeps();
  // After the install at t=0, the tick at 600 only moves the deadline to 1200, and a wake at t=661
  // moves it to 1261, while the installer is never called again.
  h.clock.advance(seconds(600));
  EXPECT_EQ(next_sleep(h.clock, sleeps), 1200);
  sleeps = h.clock.sleeps();
  h.clock.advance(seconds(61));
  EXPECT_EQ(next_sleep(h.clock, sleeps), 1200);
  sleeps = h.clock.sleeps();
  h.cycle.wake();
  EXPECT_EQ(next_sleep(h.clock, sleeps), 1261);
  EXPECT_EQ(h.installer.calls(), 1);
}

}  // namespace
}  // namespace quillow_desktop::updates
