#include "peer_owner/peer_owner.hpp"

#include <errno.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/time.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "fs/fd.hpp"

namespace quillow_server::peer_owner {
namespace {

std::unexpected<LookupError> failed(std::string what, int code) {
  return std::unexpected(LookupError{
      LookupError::Kind::failed,
      fmt::format("{}: {} (os error {})", what, std::generic_category().message(code), code)});
}

std::unexpected<LookupError> gone(std::string text) {
  return std::unexpected(LookupError{LookupError::Kind::gone, std::move(text)});
}

// This thread's netlink socket for socket diagnostics, opened on first use
// and again after a failure; closed with the thread.
class DiagSocket {
 public:
  // The socket, or the errno of opening it.
  std::expected<int, int> get() {
    if (fd_) return fd_.get();
    fs::Fd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd) return std::unexpected(errno);
    // The kernel answers while the request is sent; the bound is for a
    // kernel that does not, so a lookup can never hold a thread for long.
    const timeval most{.tv_sec = 1, .tv_usec = 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &most, sizeof most);
    fd_ = std::move(fd);
    return fd_.get();
  }
  void reset() { fd_ = fs::Fd(); }
  std::uint32_t next_sequence() { return ++sequence_; }

 private:
  fs::Fd fd_;
  std::uint32_t sequence_ = 0;
};

thread_local DiagSocket diag_socket;

// Copies the address and port of `address` (of `family`) into a lookup key.
void put(const sockaddr_storage& address, __be32 (&into)[4], __be16& port) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    std::memcpy(into, &v4.sin_addr, sizeof v4.sin_addr);
    port = v4.sin_port;
  } else {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    std::memcpy(into, &v6.sin6_addr, sizeof v6.sin6_addr);
    port = v6.sin6_port;
  }
}

struct Request {
  nlmsghdr header;
  inet_diag_req_v2 diag;
};

// Reads answers until the one to `sequence` (an answer left by an earlier
// lookup that gave up waiting is skipped).
std::expected<uid_t, LookupError> read_answer(int fd, std::uint32_t sequence) {
  alignas(nlmsghdr) std::array<char, 8192> buffer;
  for (;;) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed("reading the socket diagnostics' answer", errno);
    }
    auto left = static_cast<unsigned>(n);
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
      if (message->nlmsg_seq != sequence) continue;
      if (message->nlmsg_type == NLMSG_ERROR) {
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
          return failed("the socket diagnostics' answer", EBADMSG);
        const int code = -static_cast<const nlmsgerr*>(NLMSG_DATA(message))->error;
        if (code == ENOENT) return gone("no socket has the connection's addresses");
        return failed("looking up the connection's socket", code);
      }
      if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return failed("the socket diagnostics' answer", EBADMSG);
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
      // A socket that no file refers to any more has been closed by its
      // owner; what the kernel keeps of some closed ones reports root as
      // their owner, so none of them is taken at its word.
      if (found->idiag_inode == 0) return gone("the client closed its socket");
      return static_cast<uid_t>(found->idiag_uid);
    }
  }
}

}  // namespace

std::expected<uid_t, LookupError> owner_of_socket(const sockaddr_storage& own,
                                                  const sockaddr_storage& peer) {
  if ((own.ss_family != AF_INET && own.ss_family != AF_INET6) || peer.ss_family != own.ss_family)
    return failed("looking up a connection's socket", EAFNOSUPPORT);
  auto fd = diag_socket.get();
  if (!fd) return failed("opening the socket diagnostics", fd.error());

  Request request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // A request without NLM_F_DUMP looks up the one socket with these
  // addresses.
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = diag_socket.next_sequence();
  request.diag.sdiag_family = static_cast<std::uint8_t>(own.ss_family);
  request.diag.sdiag_protocol = IPPROTO_TCP;
  request.diag.idiag_states = ~0u;
  put(own, request.diag.id.idiag_src, request.diag.id.idiag_sport);
  put(peer, request.diag.id.idiag_dst, request.diag.id.idiag_dport);
  request.diag.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.diag.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  for (;;) {
    if (::sendto(*fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) >= 0)
      break;
    if (errno == EINTR) continue;
    const int code = errno;
    diag_socket.reset();
    return failed("asking the socket diagnostics", code);
  }
  auto answer = read_answer(*fd, request.header.nlmsg_seq);
  if (!answer && answer.error().kind == LookupError::Kind::failed) diag_socket.reset();
  return answer;
}

std::expected<uid_t, LookupError> owner_of_peer(int fd) {
  sockaddr_storage own{};
  sockaddr_storage peer{};
  socklen_t own_size = sizeof own;
  socklen_t peer_size = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_size) != 0)
    return failed("reading the connection's address", errno);
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
    if (errno == ENOTCONN) return gone("the client has gone");
    return failed("reading the client's address", errno);
  }
  // The client's socket has the client's address as its own.
  return owner_of_socket(peer, own);
}

}  // namespace quillow_server::peer_owner
