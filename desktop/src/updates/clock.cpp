/*
 * Implements the single-permit wake on one mutex and condition variable; signal and stop set their
 * flag under the lock and notify after releasing it.
 */
#include "updates/clock.hpp"

namespace quillow_desktop::updates {

void Wake::signal() {
  {
    const std::lock_guard lock(mutex_);
    permit_ = true;
  }
  changed_.notify_all();
}

void Wake::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

Wake::Waited Wake::wait(Instant deadline, Clock& clock) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Stop is checked first, so it wins over a waiting permit.
    if (stopped_) return Waited::stopped;
    if (permit_) {
      permit_ = false;
      return Waited::woken;
    }
    if (clock.now() >= deadline) return Waited::deadline;
    clock.sleep(lock, changed_, deadline);
  }
}

}  // namespace quillow_desktop::updates
