/*
 * Records each URL under the lock, then calls a copy of the listener outside it. The listener
 * receives the same string that was recorded.
 */
#include "desktop_os/url_opener.hpp"

namespace quillow_server::desktop_os {

void RecordingUrlOpener::open(std::string_view url) {
  std::function<void(const std::string&)> listener;
  // Converted once, so the recorded copy and the listener's argument are built from the same
  // string.
  std::string text(url);
  {
    std::lock_guard hold(mutex_);
    opened_.push_back(text);
    listener = listener_;
  }
  if (listener) listener(text);
}

void RecordingUrlOpener::on_open(std::function<void(const std::string&)> listener) {
  std::lock_guard hold(mutex_);
  listener_ = std::move(listener);
}

std::vector<std::string> RecordingUrlOpener::opened() const {
  std::lock_guard hold(mutex_);
  return opened_;
}

}  // namespace quillow_server::desktop_os
