#pragma once

// The clock the automation waits on: the system's, or a virtual one whose
// sleeps take no real time (for tests of waits of many seconds).

#include <chrono>
#include <functional>
#include <map>
#include <mutex>

namespace quillow_server::desktop_os {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  // Blocks the calling thread for `duration`.
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};

class SystemClock final : public Clock {
 public:
  Instant now() const override;
  void sleep(std::chrono::milliseconds duration) override;
};

// Time moves only when someone sleeps: sleep() advances now() by the duration
// at once, running on its way every callback scheduled with after() whose
// time comes, each at its own time and in time order (equal times in the
// order they were scheduled). Thread-safe; callbacks run on the sleeping
// thread without the clock's lock held and may schedule more.
class VirtualClock final : public Clock {
 public:
  Instant now() const override;
  void sleep(std::chrono::milliseconds duration) override;

  // Runs `callback` once `delay` has passed from now.
  void after(std::chrono::milliseconds delay, std::function<void()> callback);
  // The time slept so far.
  std::chrono::milliseconds elapsed() const;

 private:
  mutable std::mutex mutex_;
  Instant now_{};
  std::multimap<Instant, std::function<void()>> scheduled_;
};

}  // namespace quillow_server::desktop_os
