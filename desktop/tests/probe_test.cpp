#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <fmt/format.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "probe.hpp"

namespace quillow_desktop::server {
namespace {

constexpr std::string_view mark = "X-Quillow-Server: local.quillow\r\n";

// A loopback server answering every connection with `head` (a status line
// and header lines, or nothing at all, holding the connection, when it is
// empty).
class FixtureServer {
 public:
  explicit FixtureServer(std::string head) : head_(std::move(head)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    socklen_t size = sizeof(address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        char buffer[2048];
        (void)::recv(client, buffer, sizeof(buffer), 0);
        if (head_.empty()) {
          held_ = client;
          continue;
        }
        const auto answer = head_ + "Content-Length: 0\r\n\r\n";
        (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(client);
      }
    });
  }
  ~FixtureServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    if (held_ >= 0) ::close(held_);
  }
  std::string origin() const { return fmt::format("http://127.0.0.1:{}", port_); }

 private:
  std::string head_;
  int fd_ = -1;
  std::atomic<int> held_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST(Probe, OnlyAnAnswerBelow400WithTheServersHeaderIsThisSystem) {
  const std::string m(mark);
  struct Case {
    std::string head;
    Found found;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n" + m, Found::this_system},
      {"HTTP/1.1 304 Not Modified\r\nContent-Type: application/json\r\n" + m, Found::this_system},
      {"HTTP/1.1 200 OK\r\nx-quillow-server:   local.quillow  \r\n", Found::this_system},
      // Anything else that answers the path: a static file server, a proxy.
      {"HTTP/1.1 200 OK\r\nServer: SimpleHTTP/0.6 Python/3.11.2\r\n", Found::other_program},
      {"HTTP/1.1 200 OK\r\nX-Quillow-Server: local.quillow.other\r\n", Found::other_program},
      {"HTTP/1.1 200 OK\r\nX-Quillow-Server-Copy: local.quillow\r\n", Found::other_program},
      {"HTTP/1.1 404 Not Found\r\n" + m, Found::nothing},
      {"HTTP/1.1 500 Internal Server Error\r\n", Found::nothing},
      {"SSH-2.0-OpenSSH_9.2\r\n", Found::nothing},
  };
  for (const auto& c : cases) {
    FixtureServer server(c.head);
    EXPECT_EQ(probe(server.origin()), c.found) << c.head;
    EXPECT_EQ(already_running(server.origin()), c.found == Found::this_system) << c.head;
  }
}

// A server of this system's answer, but from a listener of another user
// (the user "nobody", in a child process): refused before anything is sent.
TEST(Probe, AListenerOfAnotherUserIsNeverThisSystem) {
  if (::getuid() != 0) GTEST_SKIP() << "making a listener of another user needs root";
  // Made before the fork: the child only makes system calls.
  const std::string answer =
      "HTTP/1.1 200 OK\r\n" + std::string(mark) + "Content-Length: 0\r\n\r\n";
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The socket's owner is the user that makes it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 8) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size))
      ::_exit(3);
    const std::uint16_t port = ntohs(address.sin_port);
    if (::write(pipe_fds[1], &port, sizeof(port)) != sizeof(port)) ::_exit(4);
    ::close(pipe_fds[1]);
    for (;;) {
      const int client = ::accept(fd, nullptr, nullptr);
      if (client < 0) ::_exit(0);
      char byte = 0;
      // Says so when a request came: the probe must send none.
      if (::recv(client, &byte, 1, 0) == 1) {
        (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::_exit(5);
      }
      ::close(client);
    }
  }
  ::close(pipe_fds[1]);
  std::uint16_t port = 0;
  const auto n = ::read(pipe_fds[0], &port, sizeof(port));
  ::close(pipe_fds[0]);
  ASSERT_EQ(n, static_cast<ssize_t>(sizeof(port)));
  const auto origin = fmt::format("http://127.0.0.1:{}", port);
  EXPECT_EQ(probe(origin), Found::other_user);
  EXPECT_FALSE(already_running(origin));
  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status))
      << "the listener ended by itself with status " << WEXITSTATUS(status);
}

TEST(AlreadyRunning, NothingListeningOrASilentServerIsNotRunning) {
  std::uint16_t free_port = 0;
  {
    FixtureServer gone("HTTP/1.1 200 OK\r\n");
    free_port = static_cast<std::uint16_t>(std::stoi(gone.origin().substr(17)));
  }
  EXPECT_FALSE(already_running(fmt::format("http://127.0.0.1:{}", free_port)));
  FixtureServer silent("");
  EXPECT_FALSE(already_running(silent.origin(), std::chrono::milliseconds(300)));
}

TEST(AlreadyRunning, ProxySettingsDoNotDivertTheLoopbackProbe) {
  FixtureServer server("HTTP/1.1 200 OK\r\n" + std::string(mark));
  ::setenv("http_proxy", "http://127.0.0.1:1", 1);
  ::setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:1", 1);
  const bool running = already_running(server.origin());
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  ::unsetenv("ALL_PROXY");
  EXPECT_TRUE(running);
}

}  // namespace
}  // namespace quillow_desktop::server
