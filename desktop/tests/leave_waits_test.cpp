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

// The user asks for a window while the pages leave: nothing that waited goes
// on, also when its windows are gone already but it has not run yet.
TEST(LeaveWaits, CallingOffDropsEveryWaitNotRunYet) {
  Harness h;
  h.begin({&h.a}, "quit");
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
