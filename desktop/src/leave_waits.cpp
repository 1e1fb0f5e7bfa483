/*
 * Keeps waits, each a set of windows and a callback: gone removes a window from every set, and
 * take_ended hands back the callbacks whose sets are empty, with a process-ending wait put first.
 */
#include "leave_waits.hpp"

#include <algorithm>
#include <utility>

namespace quillow_desktop::window {

void LeaveWaits::begin(std::set<Window> windows, std::function<void()> then) {
  waits_.push_back({std::move(windows), std::move(then), false});
}

void LeaveWaits::begin_ending(std::set<Window> windows, std::function<void()> end) {
  waits_.push_back({std::move(windows), std::move(end), true});
}

void LeaveWaits::gone(Window window) {
  for (auto& wait : waits_)
    wait.windows.erase(window);
}

std::vector<std::function<void()>> LeaveWaits::take_ended() {
  std::vector<std::function<void()>> ended;
  // The first ending wait decides: while it still has windows nothing is returned, even for other
  // waits that have ended.
  if (const auto quit = std::ranges::find_if(waits_, &Wait::ends_process); quit != waits_.end()) {
    if (!quit->windows.empty()) return ended;
    ended.push_back(std::move(quit->then));
    // Once the quit goes on, every other wait is dropped and its callback is never called.
    waits_.clear();
    return ended;
  }
  // erase_if keeps the order, so ended callbacks come back in the order their waits began.
  std::erase_if(waits_, [&ended](Wait& wait) {
    if (!wait.windows.empty()) return false;
    ended.push_back(std::move(wait.then));
    return true;
  });
  return ended;
}

std::size_t LeaveWaits::call_off() {
  return std::exchange(waits_, {}).size();
}

}  // namespace quillow_desktop::window
