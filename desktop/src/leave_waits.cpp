#include "leave_waits.hpp"

#include <utility>

namespace quillow_desktop::window {

void LeaveWaits::begin(std::set<Window> windows, std::function<void()> then) {
  waits_.push_back({std::move(windows), std::move(then)});
}

void LeaveWaits::gone(Window window) {
  for (auto& wait : waits_)
    wait.windows.erase(window);
}

std::vector<std::function<void()>> LeaveWaits::take_ended() {
  std::vector<std::function<void()>> ended;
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
