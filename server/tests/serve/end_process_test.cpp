// How a program that runs the server ends: at once, its output written out,
// with the status given, and without destroying anything under threads that
// still run.

#include "serve/end_process.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// Writes `text` to the descriptor, ignoring failures (a child's last words).
void say(int fd, const char* text) {
  const ssize_t written = ::write(fd, text, std::char_traits<char>::length(text));
  (void)written;
}

int g_out = -1;

struct Destroyed {
  ~Destroyed() { say(g_out, "[static destroyed]"); }
};

TEST(EndProcess, WritesTheOutputOutAndDestroysNothing) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    g_out = pipe_fds[1];
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    static Destroyed destroyed;
    std::atexit([] { say(g_out, "[atexit ran]"); });
    std::cout << "still buffered";  // no flush of its own
    quillow_server::end_process(7);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(out, "still buffered");
}

}  // namespace
