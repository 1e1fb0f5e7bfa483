/*
 * Runs a callback as another user in a forked child, while the parent runs its own callback and
 * then waits.
 */
#include "testing/as_user.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillow_testing {

bool run_as_user(uid_t uid, const std::function<int()>& child,
                 const std::function<void()>& parent) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Groups are changed first, because once the user id is no longer root, setgroups and
    // setresgid would be refused.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
        ::setresuid(uid, uid, uid) != 0)
      ::_exit(2);
    ::_exit(child());
  }
  if (parent) parent();
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace quillow_testing
