/*
 * Real time comes from `steady_clock`. The virtual clock keeps its own instant and a time-ordered
 * multimap of callbacks, and only `sleep` ever runs them.
 */
#include "desktop_os/clock.hpp"

#include <algorithm>
#include <thread>

namespace quillow_server::desktop_os {

Clock::Instant SystemClock::now() const {
  return std::chrono::steady_clock::now();
}

void SystemClock::sleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

Clock::Instant VirtualClock::now() const {
  std::lock_guard hold(mutex_);
  return now_;
}

void VirtualClock::sleep(std::chrono::milliseconds duration) {
  std::unique_lock hold(mutex_);
  const Instant until = now_ + duration;
  // `begin()` is read again on each pass because callbacks run without the lock and may schedule
  // more. A callback scheduled within this sleep's window still runs during the same sleep.
  while (!scheduled_.empty() && scheduled_.begin()->first <= until) {
    auto next = scheduled_.begin();
    // `max` keeps `now()` from moving backward, for example when another thread has already
    // advanced the clock past this entry's time.
    now_ = std::max(now_, next->first);
    std::function<void()> callback = std::move(next->second);
    scheduled_.erase(next);
    hold.unlock();
    callback();
    hold.lock();
  }
  now_ = std::max(now_, until);
}

void VirtualClock::after(std::chrono::milliseconds delay, std::function<void()> callback) {
  std::lock_guard hold(mutex_);
  scheduled_.emplace(now_ + delay, std::move(callback));
}

std::chrono::milliseconds VirtualClock::elapsed() const {
  std::lock_guard hold(mutex_);
  // `now_` starts at the default `Instant`, so this difference is the total time slept so far.
  return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - Instant{});
}

}  // namespace quillow_server::desktop_os
