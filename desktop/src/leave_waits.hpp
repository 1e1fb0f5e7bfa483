#pragma once

// What waits for the pages of closed windows to leave before it goes on
// (quitting, an update restart), apart from the toolkit that closes them.
// Each wait is its own: it ends once the windows that were there when it
// began are gone, whatever became of other waits, and nothing else ends it
// (each window is let go within its own limit, so no wait needs a clock). The
// user asking for a window calls every wait off, so that the window stays
// and the process with it. A quit's wait comes before every other: once the
// process is to end, nothing else goes on (an update restart would run the
// new program). Main thread only.

#include <cstddef>
#include <functional>
#include <set>
#include <vector>

namespace quillow_desktop::window {

class LeaveWaits {
 public:
  // A window as its owner knows it; only compared.
  using Window = const void*;

  // A wait for `windows` (those there now, open or leaving): `then` is what
  // goes on once they are gone. With no window it has ended at once.
  void begin(std::set<Window> windows, std::function<void()> then);
  // A wait whose `end` ends the process (quitting). While it is there no
  // other wait goes on, whether it began before or after it: once its
  // windows are gone, `end` alone is taken, and every other wait is over.
  void begin_ending(std::set<Window> windows, std::function<void()> end);
  // `window` is gone: no wait is held up by it any more.
  void gone(Window window);
  // What goes on now: the `end` of a quit whose windows are gone; else,
  // with no quit waiting, the `then` of every wait that has ended, in the
  // order the waits began. Those waits are over.
  std::vector<std::function<void()>> take_ended();
  // Every wait whose `then` has not been taken, ended or not, is called off:
  // its `then` never comes. How many there were.
  std::size_t call_off();
  // Whether a wait is there: begun, and neither taken nor called off.
  bool any() const { return !waits_.empty(); }

 private:
  struct Wait {
    std::set<Window> windows;
    std::function<void()> then;
    bool ends_process = false;
  };
  std::vector<Wait> waits_;
};

}  // namespace quillow_desktop::window
