/*
 * Both methods change running_ and queued_ under one mutex, so a step being wanted and a run
 * ending cannot both miss each other.
 */
#include "app_state/announce_gate.hpp"

namespace quillow_server::api::state {

bool AnnounceGate::enter() {
  std::lock_guard lock(mutex_);
  if (!running_) {
    running_ = true;
    return true;
  }
  queued_ = true;
  return false;
}

bool AnnounceGate::next() {
  std::lock_guard lock(mutex_);
  if (queued_) {
    queued_ = false;
    return true;
  }
  running_ = false;
  return false;
}

}  // namespace quillow_server::api::state
