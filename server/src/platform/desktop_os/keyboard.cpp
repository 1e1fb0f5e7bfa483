/*
 * Records each posted event under the lock, then calls a copy of the listener outside it. A
 * listener may therefore post events or replace itself without deadlocking.
 */
#include "desktop_os/keyboard.hpp"

namespace quillow_server::desktop_os {

void RecordingKeyboard::post(const KeyEvent& event) {
  std::function<void(const KeyEvent&)> listener;
  {
    std::lock_guard hold(mutex_);
    posted_.push_back(event);
    // Copied so that a concurrent `on_post` cannot swap the listener while it is running.
    listener = listener_;
  }
  if (listener) listener(event);
}

void RecordingKeyboard::on_post(std::function<void(const KeyEvent&)> listener) {
  std::lock_guard hold(mutex_);
  listener_ = std::move(listener);
}

std::vector<KeyEvent> RecordingKeyboard::posted() const {
  std::lock_guard hold(mutex_);
  return posted_;
}

}  // namespace quillow_server::desktop_os
