#include "peer_owner/peer_owner.hpp"

#include <errno.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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

// One end of a connection, as one form for both families: an IPv4 address
// in its IPv4-mapped IPv6 form. A client's IPv6 socket that reached an IPv4
// address is kept by the kernel under the IPv4 addresses but reported with
// the mapped ones, and the other way round.
struct End {
  std::array<std::uint8_t, 16> address{};
  __be16 port = 0;
  bool operator==(const End&) const = default;
};

End end_of(std::uint8_t family, const __be32 (&address)[4], __be16 port) {
  End end{.port = port};
  if (family == AF_INET) {
    end.address[10] = 0xff;
    end.address[11] = 0xff;
    std::memcpy(&end.address[12], &address[0], sizeof address[0]);
  } else {
    std::memcpy(end.address.data(), address, end.address.size());
  }
  return end;
}

// The states of a client's socket whose connection a server has accepted:
// its handshake is done, and it may have begun to close. A listener, a
// request socket or a socket without a connection is never the client's.
bool is_connected(std::uint8_t state) {
  switch (state) {
    case TCP_ESTABLISHED:
    case TCP_FIN_WAIT1:
    case TCP_FIN_WAIT2:
    case TCP_CLOSE_WAIT:
    case TCP_LAST_ACK:
    case TCP_CLOSING:
      return true;
    default:
      return false;
  }
}

// Whether `found` is the very socket that `asked` names: connected, with the
// same two addresses and ports. The kernel's lookup of one socket, when no
// connection has the addresses, answers a socket listening on the asked own
// address and port (or on every address at that port) instead; its owner is
// anyone who could listen there, not the client.
bool is_asked_socket(const inet_diag_req_v2& asked, const inet_diag_msg& found) {
  return is_connected(found.idiag_state) &&
         end_of(found.idiag_family, found.id.idiag_src, found.id.idiag_sport) ==
             end_of(asked.sdiag_family, asked.id.idiag_src, asked.id.idiag_sport) &&
         end_of(found.idiag_family, found.id.idiag_dst, found.id.idiag_dport) ==
             end_of(asked.sdiag_family, asked.id.idiag_dst, asked.id.idiag_dport);
}

// Reads answers until the one to `asked` (an answer left by an earlier lookup
// that gave up waiting is skipped).
std::expected<uid_t, LookupError> read_answer(int fd, const Request& asked) {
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
      if (message->nlmsg_seq != asked.header.nlmsg_seq) continue;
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
      if (!is_asked_socket(asked.diag, *found))
        return gone("no connected socket has the connection's addresses");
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
  auto answer = read_answer(*fd, request);
  if (!answer && answer.error().kind == LookupError::Kind::failed) diag_socket.reset();
  return answer;
}

namespace {

// `fd`'s own address or its peer's, with the length the system gave.
struct Address {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
};

std::expected<Address, LookupError> peer_of(int fd) {
  Address peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer.address), &peer.size) == 0) return peer;
  if (errno == ENOTCONN) return gone("the client has gone");
  return failed("reading the client's address", errno);
}

template <class Lookup>
std::expected<uid_t, LookupError> owner_of_peer_by(int fd, const Lookup& lookup) {
  Address own;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own.address), &own.size) != 0)
    return failed("reading the connection's address", errno);
  const auto peer = peer_of(fd);
  if (!peer) return std::unexpected(peer.error());
  // The client's socket has the client's address as its own.
  auto owner = lookup(peer->address, own.address);
  if (!owner) return owner;
  // The kernel answered whichever socket had the client's address and port
  // when it looked. The client may have reset the connection since its
  // address was read, and another socket, of any user, have connected from
  // the same address and port: that socket's owner is no answer. `fd` still
  // connected now, to the same peer, shows it was never reset in between (a
  // socket once closed is never connected again, and while it holds the
  // connection's two addresses no other connection can have them), so the
  // socket answered was its own client's.
  const auto still = peer_of(fd);
  if (!still) return std::unexpected(still.error());
  if (still->size != peer->size || std::memcmp(&still->address, &peer->address, peer->size) != 0)
    return gone("the connection changed while its client was looked up");
  return owner;
}

}  // namespace

std::expected<uid_t, LookupError> owner_of_peer(int fd) {
  return owner_of_peer_by(fd, owner_of_socket);
}

std::expected<uid_t, LookupError> owner_of_peer_with(int fd, const SocketLookup& lookup) {
  return owner_of_peer_by(fd, lookup);
}

}  // namespace quillow_server::peer_owner
