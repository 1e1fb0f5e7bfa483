#pragma once

// One running instance per user: the first launch listens on a local socket
// at a fixed path; a later launch that reaches it hands over its arguments
// and working folder and ends. Runs before any display is opened.
//
// The socket lives in a folder every user can write to, so: it is made with
// mode 0600; both ends check that the peer runs as this user (SO_PEERCRED);
// a stale socket is removed only when it is ours; and a path held by another
// user is left alone, logged, and the guard skipped (this launch runs on,
// unguarded), since removing or answering it would hand our arguments to, or
// take the place of, someone else's program.

#include <functional>
#include <string>
#include <vector>

namespace quillow_desktop::platform {

class SingleInstance {
 public:
  enum class Outcome {
    listening,    // this is the first instance; call serve()
    handed_over,  // another instance took the arguments; end with status 0
    skipped,      // the guard cannot be used; run without it
  };
  using OnSecond = std::function<void(std::vector<std::string> args, std::string cwd)>;

  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  ~SingleInstance();

  // Connects to or creates the socket at `path`. Blocks for at most a few
  // seconds (the running instance's answer).
  static SingleInstance acquire(const std::string& path, const std::vector<std::string>& args,
                                const std::string& cwd);

  Outcome outcome() const { return outcome_; }
  // The reason the guard was skipped (logged by acquire too).
  const std::string& reason() const { return reason_; }

  // Listening only: answers later launches on a thread of its own for the
  // life of the process, calling `on_second` there for each of this user's
  // launches and answering the launch once it has returned; connections of
  // other users are closed unanswered. A launch whose instance ends before
  // it answers (the process quit meanwhile) is not handed over: `acquire`
  // looks again, and finds the socket stale.
  void serve(OnSecond on_second);

 private:
  SingleInstance(Outcome outcome, int fd, std::string reason)
      : outcome_(outcome), fd_(fd), reason_(std::move(reason)) {}

  Outcome outcome_;
  int fd_;
  std::string reason_;
};

}  // namespace quillow_desktop::platform
