#pragma once

// Time for the update loop, and the wake signal that window focus raises.
// The loop only ever asks the clock for "now" and waits on the wake with a
// deadline, so a test clock can move time by hand.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quillow_desktop::updates {

using Instant = std::chrono::steady_clock::time_point;

class Clock;

// A single-permit signal: a signal while nobody waits is kept for the next
// wait, which takes it at once; further signals before that add nothing.
class Wake {
 public:
  enum class Waited { woken, deadline, stopped };

  // Any thread.
  void signal();
  // Ends every present and future wait with `stopped`.
  void stop();
  // Blocks until a permit is there (taking it), `clock` reaches `deadline`,
  // or stop(). A permit that is there already wins over a passed deadline.
  Waited wait(Instant deadline, Clock& clock);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool permit_ = false;
  bool stopped_ = false;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  // Called by Wake::wait with its lock held: sleeps on `changed` until
  // `deadline` or a notification (spurious returns are fine).
  virtual void sleep(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                     Instant deadline) = 0;
};

class SteadyClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  void sleep(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
             Instant deadline) override {
    changed.wait_until(lock, deadline);
  }
};

}  // namespace quillow_desktop::updates
