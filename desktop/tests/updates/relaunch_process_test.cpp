/*
 * Runs the relaunch steps in a forked child and checks what the new program sees.
 * release_single_instance removes the single-instance socket file, close_descriptors_on_exec keeps
 * inherited descriptors from reaching the new program, and exec_program replaces the process with
 * the given arguments. The program is a shell script that writes its open descriptors and its
 * arguments to files beside itself for the parent to read.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "testing/temp_dir.hpp"
#include "updates/relaunch.hpp"

namespace quillow_desktop::updates {
namespace {

// A listening socket made the way a library that does not ask for
// close-on-exec makes it, moved to descriptor `at`.
int listener_at(int domain, const std::filesystem::path& unix_path, int at) {
  // The socket is made without SOCK_CLOEXEC, so only close_descriptors_on_exec can keep it out of
  // the exec'd program.
  const int fd = ::socket(domain, SOCK_STREAM, 0);
  if (domain == AF_UNIX) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most the size of sun_path minus one bytes are copied, so the zeroed address keeps its
    // terminating zero.
    std::strncpy(address.sun_path, unix_path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays zero, so the system picks a free one.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  EXPECT_EQ(::listen(fd, 4), 0);
  // dup2 puts the listener at a fixed high number that the script's listing can be searched for.
  // The original descriptor is then closed, so only the copy remains open.
  EXPECT_EQ(::dup2(fd, at), at);
  ::close(fd);
  return at;
}

TEST(Relaunch, TheNewProgramGetsItsArgumentsAndNoneOfTheOldSockets) {
  quillow_testing::TempDir dir;
  const auto socket_path = dir.path() / "si.sock";
  const int server = listener_at(AF_INET, {}, 200);
  const int single_instance = listener_at(AF_UNIX, socket_path, 201);
  // $0 is the script's own path, so its two outputs land beside it with ".fds" and ".args"
  // appended.
  const auto program = dir.write("velquin",
                                 "#!/bin/sh\nls /proc/$$/fd > \"$0.fds\"\n"
                                 "printf '%s\\n' \"$@\" > \"$0.args\"\n");
  std::filesystem::permissions(program, std::filesystem::perms(0755));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // In the child the socket file is released, descriptors are marked and the program is exec'd.
  // _exit(127) is reached only if exec returns, and the parent then sees a nonzero status.
  if (child == 0) {
    release_single_instance(socket_path);
    close_descriptors_on_exec();
    exec_program(program, {program.string(), "--port-note", "--hidden"});
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // $@ leaves out $0, so only the two flags are printed, one per line.
  EXPECT_EQ(quillow_testing::read_file(program.string() + ".args"), "--port-note\n--hidden\n");
  const auto fds = quillow_testing::read_file(program.string() + ".fds");
  // The trailing newline keeps a longer number such as 2001 from matching.
  EXPECT_EQ(fds.find("200\n"), std::string::npos) << fds;
  EXPECT_EQ(fds.find("201\n"), std::string::npos) << fds;
  EXPECT_FALSE(std::filesystem::exists(socket_path));
  ::close(server);
  ::close(single_instance);
}

TEST(Relaunch, OnlyASocketIsReleasedAndAFailedExecSaysWhy) {
  quillow_testing::TempDir dir;
  // A regular file at the socket path is left in place, because only a socket is removed.
  const auto not_a_socket = dir.write("si.sock", "x");
  release_single_instance(not_a_socket);
  EXPECT_TRUE(std::filesystem::exists(not_a_socket));

  // On failure exec_program returns the system's error text instead of ending the process; here
  // the file does not exist.
  EXPECT_EQ(exec_program(dir.path() / "missing", {"missing"}), "No such file or directory");
}

}  // namespace
}  // namespace quillow_desktop::updates
