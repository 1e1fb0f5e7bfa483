#pragma once

// Waiting on a condition in tests that see other threads' work: poll it until
// it holds, with a generous limit so a loaded machine under the sanitizer only
// makes the test slower, never wrong.

#include <chrono>
#include <functional>
#include <thread>

namespace quillow_testing {

// True as soon as `condition` holds; false when it still does not after `limit`.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace quillow_testing
