#pragma once

// Who is at the other end of a TCP connection on this machine: the user that
// owns the client's socket. Any local process, of any user, can reach a
// server on 127.0.0.1; the socket a process makes belongs to the user it runs
// as, and the kernel's socket diagnostics (NETLINK_SOCK_DIAG) look one socket
// up by the connection's two addresses and report its owner, without reading
// every socket of the machine as /proc/net/tcp would.

#include <sys/socket.h>
#include <sys/types.h>

#include <expected>
#include <functional>
#include <string>

namespace quillow_server::peer_owner {

struct LookupError {
  enum class Kind {
    // No socket of this machine has the connection's addresses (the client
    // has gone), or only what the kernel keeps of a socket already closed,
    // which no longer knows its owner (it reports user 0, root, for every
    // one of them), or only a socket listening at the client's address and
    // port, which the kernel answers in place of a connection it lacks.
    gone,
    // The lookup itself failed: no netlink, a refusal, an answer that does
    // not read.
    failed,
  };
  Kind kind = Kind::failed;
  // For the log: what failed, with the system's text.
  std::string text;
};

// The user owning the connected socket whose own address is `own` and whose
// peer is `peer` (both IPv4 or both IPv6, with their ports); only a socket
// with exactly these two ends counts. Blocks only on one request to the
// kernel and its answer, which the kernel gives at once; each thread keeps
// one netlink socket for it, opened on first use.
std::expected<uid_t, LookupError> owner_of_socket(const sockaddr_storage& own,
                                                  const sockaddr_storage& peer);

// The user owning the socket at the other end of the connected TCP socket
// `fd`: for a connection this process accepted, the client's. The client's
// socket is found by `fd`'s two addresses, and the answer counts only when
// `fd` is still connected to the same peer after it: a client that reset the
// connection meanwhile is gone, whatever socket has its address and port by
// then. Fails as owner_of_socket does, or when `fd`'s addresses cannot be
// read.
std::expected<uid_t, LookupError> owner_of_peer(int fd);

// Finds the owner of the socket whose own address is `own` and whose peer is
// `peer`, as owner_of_socket does.
using SocketLookup = std::function<std::expected<uid_t, LookupError>(const sockaddr_storage& own,
                                                                     const sockaddr_storage& peer)>;

// As owner_of_peer, with `lookup` in the place of owner_of_socket: the seam
// where a test acts between reading `fd`'s addresses and the kernel's answer.
std::expected<uid_t, LookupError> owner_of_peer_with(int fd, const SocketLookup& lookup);

}  // namespace quillow_server::peer_owner
