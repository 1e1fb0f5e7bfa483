#pragma once

// A part of a test run as another user of the machine: in a child process
// that becomes that user. Only root can make one.

#include <sys/types.h>

#include <functional>

namespace quillow_testing {

// Forks a child that drops every supplementary group and becomes user and
// group `uid`, then runs `child` and exits with what it returns (2 when it
// could not become the user). This process has threads, and the child has
// only the one that forked: `child` may make system calls on memory made
// ready before the fork, and nothing else (no allocation, no lock).
// Meanwhile `parent`, when given, runs here (to read what the child writes,
// say). Returns once the child has ended: true when it exited with 0.
bool run_as_user(uid_t uid, const std::function<int()>& child,
                 const std::function<void()>& parent = {});

}  // namespace quillow_testing
