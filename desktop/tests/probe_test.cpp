#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "probe.hpp"

namespace quillow_desktop::server {
namespace {

// A loopback server answering every connection with `status_line` (or
// nothing at all, holding the connection, when it is empty).
class FixtureServer {
 public:
  explicit FixtureServer(std::string status_line) : status_line_(std::move(status_line)) {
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
        if (status_line_.empty()) {
          held_ = client;
          continue;
        }
        const auto answer = status_line_ + "\r\nContent-Length: 0\r\n\r\n";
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
  std::string status_line_;
  int fd_ = -1;
  std::atomic<int> held_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST(AlreadyRunning, OnlyAnAnswerBelow400Counts) {
  struct Case {
    std::string status_line;
    bool running;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK", true},         {"HTTP/1.1 304 Not Modified", true},
      {"HTTP/1.1 404 Not Found", false}, {"HTTP/1.1 500 Internal Server Error", false},
      {"SSH-2.0-OpenSSH_9.2", false},
  };
  for (const auto& c : cases) {
    FixtureServer server(c.status_line);
    EXPECT_EQ(already_running(server.origin()), c.running) << c.status_line;
  }
}

TEST(AlreadyRunning, NothingListeningOrASilentServerIsNotRunning) {
  std::uint16_t free_port = 0;
  {
    FixtureServer gone("HTTP/1.1 200 OK");
    free_port = static_cast<std::uint16_t>(std::stoi(gone.origin().substr(17)));
  }
  EXPECT_FALSE(already_running(fmt::format("http://127.0.0.1:{}", free_port)));
  FixtureServer silent("");
  EXPECT_FALSE(already_running(silent.origin(), std::chrono::milliseconds(300)));
}

TEST(AlreadyRunning, ProxySettingsDoNotDivertTheLoopbackProbe) {
  FixtureServer server("HTTP/1.1 200 OK");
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
