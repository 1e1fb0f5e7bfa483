#include "leave_waits.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillow_desktop::window {
namespace {

// Three windows, and what the waits that went on have done.
struct Harness {
  const int a = 0, b = 0, c = 0;
  LeaveWaits waits;
  std::vector<std::string> done;

  void begin(std::set<LeaveWaits::Window> windows, std::string what) {
    waits.begin(std::move(windows), [this, what] { done.push_back(what); });
  }
  void begin_quit(std::set<LeaveWaits::Window> windows, std::string what) {
    waits.begin_ending(std::move(windows), [this, what] { done.push_back(what); });
  }
  // Runs what has ended, as the main loop does once it is idle.
  std::vector<std::string> go_on() {
    done.clear();
    for (auto& then : waits.take_ended())
      then();
    return done;
  }
};

using Done = std::vector<std::string>;

TEST(LeaveWaits, AWaitEndsOnceEveryWindowItBeganWithIsGone) {
  Harness h;
  h.begin({&h.a, &h.b}, "quit");
  h.waits.gone(&h.c);  // not one of its windows
  h.waits.gone(&h.a);
  EXPECT_EQ(h.go_on(), Done{});
  EXPECT_TRUE(h.waits.any());
  h.waits.gone(&h.b);
  EXPECT_EQ(h.go_on(), Done{"quit"});
  EXPECT_FALSE(h.waits.any());
  EXPECT_EQ(h.go_on(), Done{});  // once
}

TEST(LeaveWaits, WithNoWindowAWaitHasEndedAtOnce) {
  Harness h;
  h.begin({}, "restart");
  EXPECT_TRUE(h.waits.any());
  EXPECT_EQ(h.go_on(), Done{"restart"});
}

// An earlier wait, ended or not, never ends a later one early: a restart
// that failed once its pages had left, then a quit with a window shown
// again since.
TEST(LeaveWaits, EachWaitIsItsOwn) {
  Harness h;
  h.begin({&h.a}, "restart");
  h.waits.gone(&h.a);
  EXPECT_EQ(h.go_on(), Done{"restart"});
  h.begin({&h.b}, "quit");
  EXPECT_EQ(h.go_on(), Done{});
  h.waits.gone(&h.b);
  EXPECT_EQ(h.go_on(), Done{"quit"});

  // Two at once: each ends with its own windows, in the order they began.
  h.begin({&h.a, &h.b}, "first");
  h.begin({&h.b}, "second");
  h.waits.gone(&h.b);
  EXPECT_EQ(h.go_on(), Done{"second"});
  h.begin({&h.a}, "third");
  h.waits.gone(&h.a);
  EXPECT_EQ(h.go_on(), (Done{"first", "third"}));
}

// A quit ends the process: an update restart waiting with it, begun before
// it or after, never goes on (it would run the new program), also when its
// own windows are gone first.
TEST(LeaveWaits, WhileAQuitWaitsOnlyTheQuitGoesOn) {
  struct Begun {
    std::string what;
    bool quit;
    std::set<char> windows;  // of 'a' and 'b'
  };
  struct Case {
    const char* what;
    std::vector<Begun> begun;
    Done once_a_is_gone;
    Done once_b_is_gone;
  };
  const std::vector<Case> cases = {
      {"a restart, then a quit",
       {{"restart", false, {'a', 'b'}}, {"quit", true, {'a', 'b'}}},
       {},
       {"quit"}},
      {"a quit, then a restart",
       {{"quit", true, {'a', 'b'}}, {"restart", false, {'a', 'b'}}},
       {},
       {"quit"}},
      {"a restart whose windows go first",
       {{"restart", false, {'a'}}, {"quit", true, {'a', 'b'}}},
       {},
       {"quit"}},
      {"a restart with no window", {{"quit", true, {'a'}}, {"restart", false, {}}}, {"quit"}, {}},
      {"two quits",
       {{"quit", true, {'a', 'b'}}, {"quit again", true, {'a', 'b'}}, {"restart", false, {'b'}}},
       {},
       {"quit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    for (const auto& begun : c.begun) {
      std::set<LeaveWaits::Window> windows;
      for (const char w : begun.windows)
        windows.insert(w == 'a' ? &h.a : &h.b);
      if (begun.quit)
        h.begin_quit(windows, begun.what);
      else
        h.begin(windows, begun.what);
    }
    EXPECT_EQ(h.go_on(), Done{});
    h.waits.gone(&h.a);
    EXPECT_EQ(h.go_on(), c.once_a_is_gone);
    h.waits.gone(&h.b);
    EXPECT_EQ(h.go_on(), c.once_b_is_gone);
    EXPECT_FALSE(h.waits.any());
  }
}

// The user asks for a window while the pages leave: nothing that waited goes
// on, also when its windows are gone already but it has not run yet.
TEST(LeaveWaits, CallingOffDropsEveryWaitNotRunYet) {
  Harness h;
  h.begin_quit({&h.a}, "quit");
  h.begin({&h.b}, "restart");
  h.waits.gone(&h.a);
  EXPECT_EQ(h.waits.call_off(), 2u);
  EXPECT_FALSE(h.waits.any());
  h.waits.gone(&h.b);
  EXPECT_EQ(h.go_on(), Done{});
  EXPECT_EQ(h.waits.call_off(), 0u);

  // A later wait is unaffected.
  h.begin({&h.c}, "quit again");
  h.waits.gone(&h.c);
  EXPECT_EQ(h.go_on(), Done{"quit again"});
}

}  // namespace
}  // namespace quillow_desktop::window
