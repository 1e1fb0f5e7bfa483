/*
 * Tells whether a loopback origin already has this system's server answering, within one deadline
 * shared by every step. It connects without blocking, asks port_owner who owns the listener, and
 * returns before sending anything unless the owner is this user. It then sends one GET for
 * /api/sessions and reads up to the end of the headers. A status from 100 to 399 together with the
 * server's own header means this system, any other readable reply means another program, and
 * anything else means nothing.
 */
#include "probe.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <string>

#include "port_owner.hpp"
#include "serve/serve.hpp"
#include "url.hpp"

namespace quillow_desktop::server {

namespace {

using Clock = std::chrono::steady_clock;

// Closes the descriptor on every return path of the probe; copying is deleted, so the descriptor
// is closed only once.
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
    // A hang-up or an error also counts as ready, and the SO_ERROR check, send or recv that
    // follows then meets the failure.
    return (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// Whether the header lines after the status line hold the server's own
// header with its value.
bool carries_server_header(std::string_view head) {
  // Starts at the first CRLF, which skips the status line. Each pass drops the CRLF before the
  // next line, and the empty line that ends the headers stops the scan.
  auto lines = head.substr(std::min(head.find("\r\n"), head.size()));
  while (!lines.empty()) {
    lines.remove_prefix(std::min<std::size_t>(2, lines.size()));
    const auto end = std::min(lines.find("\r\n"), lines.size());
    const auto line = lines.substr(0, end);
    lines.remove_prefix(end);
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (equal_ignoring_case(trimmed(line.substr(0, colon)), quillow_server::server_header) &&
        trimmed(line.substr(colon + 1)) == quillow_server::server_header_value)
      return true;
  }
  return false;
}

}  // namespace

Found probe(std::string_view origin, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const auto url = window::parse_url(origin);
  // Only http with a known port is probed, and the host must be a numeric IPv4 address, because
  // inet_pton takes no names.
  if (!url || url->scheme != "http" || !url->effective_port()) return Found::nothing;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(*url->effective_port());
  if (::inet_pton(AF_INET, url->host.c_str(), &address.sin_addr) != 1) return Found::nothing;

  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) return Found::nothing;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // EINPROGRESS is the usual answer of a non-blocking connect; the outcome is read from SO_ERROR
    // once the socket is writable.
    if (errno != EINPROGRESS) return Found::nothing;
    if (!wait_for(socket.get(), POLLOUT, deadline)) return Found::nothing;
    int error = 0;
    socklen_t size = sizeof(error);
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
      return Found::nothing;
  }

  // Asked after the connection stands, so the listener looked up is the one
  // that took it. Another user's program learns nothing from us, not even
  // the request.
  switch (port_owner(*url->effective_port())) {
    case PortOwner::this_user:
      break;
    case PortOwner::other_user:
      return Found::other_user;
    case PortOwner::unknown:
      return Found::owner_unknown;
  }

  const auto request = fmt::format(
      "GET /api/sessions HTTP/1.1\r\nHost: {}:{}\r\nAccept: application/json\r\n"
      "Connection: close\r\n\r\n",
      url->host, *url->effective_port());
  std::string_view rest = request;
  // send may take only part of the request, so the loop goes on with the rest until all of it is
  // sent.
  while (!rest.empty()) {
    if (!wait_for(socket.get(), POLLOUT, deadline)) return Found::nothing;
    const auto n = ::send(socket.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return Found::nothing;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }

  // The status line ("HTTP/1.x NNN ...") and the header lines.
  constexpr std::size_t head_limit = 16 * 1024;
  std::string head;
  // Reading stops at the blank line that ends the headers, at 16 KiB, or when the peer closes; the
  // body is never read.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < head_limit) {
    if (!wait_for(socket.get(), POLLIN, deadline)) return Found::nothing;
    char buffer[512];
    const auto n = ::recv(socket.get(), buffer, sizeof(buffer), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  // Checks "HTTP/1.x NNN": a space at index 8 and three digits at 9 to 11, so "HTTP/1.1 200 OK"
  // gives 200.
  if (!head.starts_with("HTTP/1.") || head.size() < 12 || head[8] != ' ') return Found::nothing;
  int status = 0;
  const auto [ptr, ec] = std::from_chars(head.data() + 9, head.data() + 12, status);
  if (ec != std::errc{} || ptr != head.data() + 12) return Found::nothing;
  // A redirect counts as an answer; a 4xx or 5xx reply counts as nothing, even one from this
  // server.
  if (status < 100 || status >= 400) return Found::nothing;
  return carries_server_header(head) ? Found::this_system : Found::other_program;
}

}  // namespace quillow_desktop::server
