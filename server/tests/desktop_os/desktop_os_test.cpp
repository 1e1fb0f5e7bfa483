// The in-memory stand-ins of the platform: file URLs on the pasteboard and
// the virtual clock's order of events.

#include <gtest/gtest.h>

#include "desktop_os/applications.hpp"
#include "desktop_os/clock.hpp"
#include "desktop_os/pasteboard.hpp"

namespace {

using namespace std::chrono_literals;
namespace desktop_os = quillow_server::desktop_os;

// Each byte of the UTF-8 path that a URL cannot hold as is becomes %XX in upper-case hex. A space
// gives %20, '#' gives %23, '?' gives %3F and '%' itself gives %25. A two-byte character gives two
// escapes, while '/' stays as is.
TEST(FileUrl, PercentEncodesWhatAPathCannotHoldAsIs) {
  struct Case {
    std::string path, url;
  };
  for (const Case& c : std::vector<Case>{
           {"/data/files/ab/report.pdf", "file:///data/files/ab/report.pdf"},
           {"/d/a b#1?.txt", "file:///d/a%20b%231%3F.txt"},
           {"/d/50%.txt", "file:///d/50%25.txt"},
           {"/d/caf\u00e9 \ufffd", "file:///d/caf%C3%A9%20%EF%BF%BD"},
       }) {
    EXPECT_EQ(desktop_os::file_url(c.path), c.url) << c.path;
  }
}

// set_string adds each type to the first item. write_file_url starts an item of its own. clear
// drops every item.
TEST(MemoryPasteboard, HoldsItemsInOrderAndAddsStringsToTheFirst) {
  desktop_os::MemoryPasteboard board;
  // plain_text_type is the type "public.utf8-plain-text", as the expected first item shows.
  board.set_string("text", desktop_os::plain_text_type);
  board.set_string("<p>text</p>", "public.html");
  board.write_file_url("/a b");
  EXPECT_EQ(board.items(), (std::vector<desktop_os::PasteboardItem>{
                               {{"public.utf8-plain-text", "text"}, {"public.html", "<p>text</p>"}},
                               {{"public.file-url", "file:///a%20b"}}}));
  board.clear();
  EXPECT_TRUE(board.items().empty());
}

TEST(MemoryApplications, FindsTheFirstStartedOfABundle) {
  desktop_os::MemoryApplications apps;
  // Nothing has been started yet, so there is no pid for the bundle.
  EXPECT_EQ(apps.first_running("b"), std::nullopt);
  apps.start("a", 1);
  apps.start("b", 2);
  apps.start("b", 3);
  // With two instances of "b", the one started first (pid 2) is returned. Once it quits, the next
  // in start order (pid 3) is returned.
  EXPECT_EQ(apps.first_running("b"), 2);
  apps.quit(2);
  EXPECT_EQ(apps.first_running("b"), 3);
}

TEST(VirtualClock, RunsScheduledCallbacksAtTheirTimeInOrder) {
  desktop_os::VirtualClock clock;
  std::vector<std::pair<std::string, std::chrono::milliseconds>> ran;
  // Builds a callback that records its name together with the clock's elapsed time at the moment
  // it runs.
  auto at = [&](std::string name) {
    return [&, name] { ran.emplace_back(name, clock.elapsed()); };
  };
  clock.after(300ms, at("late"));
  clock.after(100ms, at("first"));
  clock.after(100ms, at("second"));
  // Scheduled from inside the 50ms callback, this one runs at 60ms within the same sleep, ahead of
  // the 100ms callbacks.
  clock.after(50ms, [&] { clock.after(10ms, at("chained")); });

  // Advancing to 200ms runs every callback due by then in time order. Callbacks due at the same
  // time run in the order they were scheduled ("first" before "second"), and the 300ms one still
  // waits.
  clock.sleep(200ms);
  EXPECT_EQ(ran, (std::vector<std::pair<std::string, std::chrono::milliseconds>>{
                     {"chained", 60ms}, {"first", 100ms}, {"second", 100ms}}));
  // Elapsed time is the total slept, not the time of the last callback that ran.
  EXPECT_EQ(clock.elapsed(), 200ms);
  clock.sleep(100ms);
  EXPECT_EQ(ran.back(), (std::pair<std::string, std::chrono::milliseconds>{"late", 300ms}));
}

}  // namespace
