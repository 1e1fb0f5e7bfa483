#pragma once

// The gate in front of the hook endpoint's session-start announce steps (the
// task in tasks/session_starts.hpp), kept in the shared state.

#include <mutex>

namespace quillow_server::api::state {

// The hook endpoint's announce steps, coalesced: at most one running and one
// queued, however many starts are posted meanwhile (a queued step reads the
// pending set when it runs, so it covers every start recorded before). Keeps
// many SessionStart posts from filling the blocking pool. Thread-safe.
class AnnounceGate {
 public:
  // A step is wanted. True: nothing runs, the caller starts the run now.
  // False: a run is going on and one more step is queued behind it (once).
  bool enter();
  // A step of the run ended. True: a queued step follows (the queue is taken).
  // False: the run is over.
  bool next();

 private:
  std::mutex mutex_;
  bool running_ = false;
  bool queued_ = false;
};

}  // namespace quillow_server::api::state
