#include "probe.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <charconv>
#include <string>

#include "url.hpp"

namespace quillow_desktop::server {

namespace {

using Clock = std::chrono::steady_clock;

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Waits for `events` on `fd` until `deadline`; false on time-out or error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    return (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

}  // namespace

bool already_running(std::string_view origin, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const auto url = window::parse_url(origin);
  if (!url || url->scheme != "http" || !url->effective_port()) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(*url->effective_port());
  if (::inet_pton(AF_INET, url->host.c_str(), &address.sin_addr) != 1) return false;

  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) return false;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    if (errno != EINPROGRESS) return false;
    if (!wait_for(socket.get(), POLLOUT, deadline)) return false;
    int error = 0;
    socklen_t size = sizeof(error);
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
      return false;
  }

  const auto request = fmt::format(
      "GET /api/sessions HTTP/1.1\r\nHost: {}:{}\r\nAccept: application/json\r\n"
      "Connection: close\r\n\r\n",
      url->host, *url->effective_port());
  std::string_view rest = request;
  while (!rest.empty()) {
    if (!wait_for(socket.get(), POLLOUT, deadline)) return false;
    const auto n = ::send(socket.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }

  // Only the status line matters: "HTTP/1.x NNN ...".
  std::string head;
  while (head.find("\r\n") == std::string::npos && head.size() < 1024) {
    if (!wait_for(socket.get(), POLLIN, deadline)) return false;
    char buffer[512];
    const auto n = ::recv(socket.get(), buffer, sizeof(buffer), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  if (!head.starts_with("HTTP/1.") || head.size() < 12 || head[8] != ' ') return false;
  int status = 0;
  const auto [ptr, ec] = std::from_chars(head.data() + 9, head.data() + 12, status);
  if (ec != std::errc{} || ptr != head.data() + 12) return false;
  return status >= 100 && status < 400;
}

}  // namespace quillow_desktop::server
