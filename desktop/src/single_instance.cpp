/*
 * Keeps one instance per user with a Unix stream socket. `acquire` looks at the path with lstat,
 * hands this launch's arguments to a listener there, removes a stale socket of this user and binds
 * its own, trying up to five rounds while other launches race it. A message is each argument and
 * then the working folder, each ended by a NUL byte; the sender shuts its write side and waits for
 * a one-byte answer. `serve` moves the listening descriptor to a detached thread that reads such
 * messages, calls the callback and answers "\n".
 */
#include "single_instance.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstring>
#include <thread>

#include "log/log.hpp"

namespace quillow_desktop::platform {

namespace {

// Reading stops once the message holds this many bytes (1 MiB); the size is checked after each
// recv, so the last append can carry it up to 4095 bytes past.
constexpr std::size_t max_message = 1 << 20;

auto logger() {
  return quillow_server::log::logger("quillow_desktop::main");
}

std::string error_text(int error) {
  return std::strerror(error);
}

bool fill_address(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path plus its NUL, so a path of sizeof(sun_path) bytes or more is
  // refused; the copy of size()+1 bytes brings the NUL along.
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The kernel reports the uid of the process at the other end; a failed query counts as another
// user.
bool peer_is_this_user(int fd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == getuid();
}

// A send or recv blocked longer than `seconds` fails, which ends the hand-over wait and the
// listener's read loop.
void set_timeout(int fd, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end the
    // process.
    const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

enum class Connect {
  handed_over,
  nobody,
  // The instance ended without taking the arguments (it was quitting).
  ended,
  failed,
};

// A connection the peer has closed, or whose peer process has gone.
bool peer_gone(int error) {
  return error == EPIPE || error == ECONNRESET;
}

// Hands the arguments to the instance listening at `address`.
Connect hand_over(const sockaddr_un& address, const std::vector<std::string>& args,
                  const std::string& cwd, std::string& reason) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    reason = error_text(errno);
    return Connect::failed;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    const int error = errno;
    ::close(fd);
    // A missing file or a refused connection means no instance listens; any other error skips the
    // guard.
    if (error == ECONNREFUSED || error == ENOENT) return Connect::nobody;
    reason = error_text(error);
    return Connect::failed;
  }
  if (!peer_is_this_user(fd)) {
    ::close(fd);
    reason = "the listening program belongs to another user";
    return Connect::failed;
  }
  set_timeout(fd, 5);
  // For args {"a", "b"} and cwd "/h" the message is a\0b\0/h\0.
  std::string message;
  for (const auto& arg : args)
    message.append(arg).push_back('\0');
  message.append(cwd).push_back('\0');
  char ack = 0;
  ssize_t answer = -1;
  // Shutting the write side gives the listener end of file, so its read loop ends; then one answer
  // byte is awaited.
  if (write_all(fd, message) && ::shutdown(fd, SHUT_WR) == 0) answer = ::recv(fd, &ack, 1, 0);
  // errno is read once for whichever call failed last; after a successful recv it is not
  // consulted.
  const int error = errno;
  ::close(fd);
  if (answer == 1) return Connect::handed_over;
  // End of file without a byte, or a broken or reset connection, means the instance closed without
  // taking the launch.
  if (answer == 0 || peer_gone(error)) return Connect::ended;
  reason = "the running instance did not answer";
  return Connect::failed;
}

// Returns the descriptor, or -1 with `error` holding the errno of socket, bind or, when bind
// succeeded, listen.
int listen_at(const sockaddr_un& address, int& error) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  // Created owner-only from the start: no moment in which another user could
  // connect.
  const mode_t old_mask = ::umask(0077);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  error = errno;
  ::umask(old_mask);
  if (bound != 0 || ::listen(fd, 8) != 0) {
    // bind's errno was saved above; a listen failure overwrites it here.
    if (bound == 0) error = errno;
    ::close(fd);
    return -1;
  }
  ::chmod(address.sun_path, 0600);
  return fd;
}

}  // namespace

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : outcome_(other.outcome_), fd_(other.fd_), reason_(std::move(other.reason_)) {
  // The moved-from object drops the descriptor so only one destructor closes it.
  other.fd_ = -1;
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

SingleInstance SingleInstance::acquire(const std::string& path,
                                       const std::vector<std::string>& args,
                                       const std::string& cwd) {
  auto skip = [&](std::string reason) {
    logger()->warn("single-instance guard skipped: {}: {}", path, reason);
    return SingleInstance(Outcome::skipped, -1, std::move(reason));
  };
  sockaddr_un address{};
  if (!fill_address(path, address)) return skip("path too long");
  // A few rounds: another launch may create or remove the socket between our
  // look and our bind, and an instance may end as it is handed the launch.
  for (int round = 0; round < 5; ++round) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (st.st_uid != getuid()) return skip("it belongs to another user");
      if (!S_ISSOCK(st.st_mode)) return skip("it is not a socket");
      std::string reason;
      switch (hand_over(address, args, cwd, reason)) {
        case Connect::handed_over:
          return SingleInstance(Outcome::handed_over, -1, {});
        case Connect::ended:
          // Its socket is stale now, or about to be: the next round sees.
          continue;
        case Connect::failed:
          return skip(reason);
        case Connect::nobody:
          // Ours and nobody listens: left by an instance that ended.
          if (::unlink(path.c_str()) != 0 && errno != ENOENT) return skip(error_text(errno));
          break;
      }
    } else if (errno != ENOENT) {
      return skip(error_text(errno));
    }
    int error = 0;
    const int fd = listen_at(address, error);
    if (fd >= 0) return SingleInstance(Outcome::listening, fd, {});
    // EADDRINUSE means another launch bound the path between lstat and bind: the next round looks
    // again.
    if (error != EADDRINUSE) return skip(error_text(error));
  }
  return skip("the socket keeps changing");
}

void SingleInstance::serve(OnSecond on_second) {
  // A second call finds fd_ at -1 and does nothing, so only one thread ever accepts.
  if (outcome_ != Outcome::listening || fd_ < 0) return;
  const int listener = fd_;
  fd_ = -1;  // the thread owns it for the life of the process
  std::thread([listener, on_second = std::move(on_second)] {
    for (;;) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        logger()->warn("single-instance guard stopped: {}", error_text(errno));
        return;
      }
      if (!peer_is_this_user(fd)) {
        ::close(fd);
        continue;
      }
      set_timeout(fd, 5);
      std::string message;
      char buffer[4096];
      ssize_t n = 0;
      // The loop also ends on end of file, on the five-second timeout or on an error.
      while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0 && message.size() < max_message)
        message.append(buffer, static_cast<std::size_t>(n));
      std::vector<std::string> parts;
      std::size_t start = 0;
      // Each NUL closes a part and bytes after the last NUL are dropped; the last part is the
      // working folder, so a\0b\0/h\0 gives args {a, b} and cwd /h, and an empty message gives no
      // args and an empty cwd.
      for (std::size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '\0') {
          parts.emplace_back(message.substr(start, i - start));
          start = i + 1;
        }
      }
      std::string cwd;
      if (!parts.empty()) {
        cwd = std::move(parts.back());
        parts.pop_back();
      }
      on_second(std::move(parts), std::move(cwd));
      // The answer goes out only after `on_second` has returned, so the launch's recv sees one
      // byte only when it was taken.
      write_all(fd, "\n");
      ::close(fd);
    }
  }).detach();
}

}  // namespace quillow_desktop::platform
