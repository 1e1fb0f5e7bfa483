// The owner of the other end of a loopback connection, looked up in the
// kernel: the test's own connections, another user's (where the tests run as
// root and can make one), connections that are gone and lookups that cannot
// be made.

#include "peer_owner/peer_owner.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fs/fd.hpp"
#include "testing/as_user.hpp"
#include "testing/eventually.hpp"

namespace quillow_server::peer_owner {
namespace {

using Kind = LookupError::Kind;
using fs::Fd;

sockaddr_storage loopback(int family, std::uint16_t port = 0) {
  sockaddr_storage address{};
  if (family == AF_INET) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    v6.sin6_addr = in6addr_loopback;
  }
  return address;
}

socklen_t size_of(const sockaddr_storage& address) {
  return address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

sockaddr_storage every_address(int family) {
  sockaddr_storage address{};
  address.ss_family = static_cast<sa_family_t>(family);
  return address;  // the wildcard address, port 0, of either family
}

// A listener at `address`, at a port the system chose when it names none;
// none where the family has no such address here.
std::optional<std::pair<Fd, sockaddr_storage>> listener_at(sockaddr_storage address) {
  Fd socket(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0 ||
      ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), size_of(address)) != 0 ||
      ::listen(socket.get(), 8) != 0)
    return std::nullopt;
  socklen_t size = sizeof address;
  ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size);
  return std::pair{std::move(socket), address};
}

std::optional<std::pair<Fd, sockaddr_storage>> listener(int family) {
  return listener_at(loopback(family));
}

std::uint16_t port_of(const sockaddr_storage& address) {
  return ntohs(address.ss_family == AF_INET
                   ? reinterpret_cast<const sockaddr_in&>(address).sin_port
                   : reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

Fd connect_to(const sockaddr_storage& address) {
  Fd socket(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_EQ(::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), size_of(address)),
            0);
  return socket;
}

// A client connected to `address` from a port bound first: a port of its own
// alone. One that connect() picks may be shared with connections to other
// addresses, which keep another socket from binding it even once this one
// has gone.
Fd connect_from_own_port(const sockaddr_storage& address) {
  Fd socket(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const auto own = loopback(address.ss_family);
  EXPECT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&own), size_of(own)), 0);
  EXPECT_EQ(::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), size_of(address)),
            0);
  return socket;
}

Fd accept_from(const Fd& listening) {
  return Fd(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

TEST(PeerOwner, AConnectionOfThisProcessBelongsToItsUser) {
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    auto listening = listener(family);
    if (!listening) {
      EXPECT_EQ(family, AF_INET6) << "no IPv4 loopback";
      continue;
    }
    const auto client = connect_to(listening->second);
    const auto accepted = accept_from(listening->first);
    ASSERT_GE(accepted.get(), 0);
    // From either end: the accepted connection's client, and the client's
    // server (the listener's process, this one too).
    for (const int end : {accepted.get(), client.get()}) {
      const auto owner = owner_of_peer(end);
      ASSERT_TRUE(owner.has_value()) << owner.error().text;
      EXPECT_EQ(*owner, ::geteuid());
    }
  }

  // A client on an IPv6 socket that reaches the IPv4 listener by its
  // IPv4-mapped address, as dual-stack clients do: the kernel keeps that
  // socket under the IPv4 addresses.
  auto listening = listener(AF_INET);
  ASSERT_TRUE(listening);
  auto mapped =
      loopback(AF_INET6, ntohs(reinterpret_cast<sockaddr_in&>(listening->second).sin_port));
  inet_pton(AF_INET6, "::ffff:127.0.0.1", &reinterpret_cast<sockaddr_in6&>(mapped).sin6_addr);
  Fd client(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!client) return;  // no IPv6 here
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&mapped), size_of(mapped)),
            0);
  const auto accepted = accept_from(listening->first);
  const auto owner = owner_of_peer(accepted.get());
  ASSERT_TRUE(owner.has_value()) << owner.error().text;
  EXPECT_EQ(*owner, ::geteuid());

  // The other way round: an IPv4 client of a listener on every IPv6 address,
  // whose accepted socket has the IPv4-mapped addresses.
  auto dual = listener_at(every_address(AF_INET6));
  ASSERT_TRUE(dual);
  const auto v4_client = connect_to(loopback(AF_INET, port_of(dual->second)));
  const auto dual_accepted = accept_from(dual->first);
  const auto v4_owner = owner_of_peer(dual_accepted.get());
  ASSERT_TRUE(v4_owner.has_value()) << v4_owner.error().text;
  EXPECT_EQ(*v4_owner, ::geteuid());
}

// A client run as another user: the user the kernel gave its socket, not
// the server's. Only root can become another user.
TEST(PeerOwner, AnotherUsersClientIsThatUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  constexpr uid_t nobody = 65534;
  auto listening = listener(AF_INET);
  ASSERT_TRUE(listening);
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const sockaddr_storage& to = listening->second;
  std::expected<uid_t, LookupError> owner;
  const bool ended_well = quillow_testing::run_as_user(
      nobody,
      [&] {
        ::close(ready[1]);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(sockaddr_in)) != 0)
          return 3;
        char byte = 0;
        // Keeps the socket open until the test has looked.
        (void)::read(ready[0], &byte, 1);
        return 0;
      },
      [&] {
        ::close(ready[0]);
        const auto accepted = accept_from(listening->first);
        owner = owner_of_peer(accepted.get());
        ::close(ready[1]);
      });
  EXPECT_TRUE(ended_well);
  ASSERT_TRUE(owner.has_value()) << owner.error().text;
  EXPECT_EQ(*owner, nobody);
}

// What cannot be told is never told as someone: it is an error, of the kind
// that says why.
TEST(PeerOwner, WhatCannotBeToldIsAnError) {
  auto listening = listener(AF_INET);
  ASSERT_TRUE(listening);
  // A port nothing uses: bound, then freed.
  std::uint16_t unused = 0;
  {
    auto other = listener(AF_INET);
    ASSERT_TRUE(other);
    unused = ntohs(reinterpret_cast<const sockaddr_in&>(other->second).sin_port);
  }
  sockaddr_storage local_unix{};
  local_unix.ss_family = AF_UNIX;

  struct Case {
    std::string name;
    sockaddr_storage own;
    sockaddr_storage peer;
    Kind kind;
  };
  std::vector<Case> cases = {
      {"no such socket", loopback(AF_INET, unused), listening->second, Kind::gone},
      {"families that differ", loopback(AF_INET6, unused), listening->second, Kind::failed},
      {"not a TCP address", local_unix, local_unix, Kind::failed},
  };

  // This user's listeners where a client's socket would be, with no
  // connection from there to the server: the kernel, lacking the
  // connection, answers the listener at the client's address and port,
  // whose owner is not the client's. A client gone from 127.0.0.2:P is
  // not this user's because this user listens on every address at P.
  auto at_client = listener(AF_INET);
  auto at_every_address = listener_at(every_address(AF_INET));
  ASSERT_TRUE(at_client && at_every_address);
  cases.push_back(
      {"a listener at the client's address", at_client->second, listening->second, Kind::gone});
  auto gone_client = loopback(AF_INET, port_of(at_every_address->second));
  reinterpret_cast<sockaddr_in&>(gone_client).sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
  cases.push_back({"a listener on every address at the client's port", gone_client,
                   listening->second, Kind::gone});
  auto at_client_v6 = listener(AF_INET6);
  if (at_client_v6)
    cases.push_back({"a listener at the client's IPv6 address", at_client_v6->second,
                     loopback(AF_INET6, port_of(listening->second)), Kind::gone});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto owner = owner_of_socket(c.own, c.peer);
    ASSERT_FALSE(owner.has_value()) << *owner;
    EXPECT_EQ(owner.error().kind, c.kind) << owner.error().text;
    EXPECT_FALSE(owner.error().text.empty());
  }

  // A descriptor that is no connection.
  const auto not_connected = owner_of_peer(listening->first.get());
  ASSERT_FALSE(not_connected.has_value());
  EXPECT_EQ(not_connected.error().kind, Kind::gone) << not_connected.error().text;
}

// A client that closed its socket before it was looked up leaves only what
// the kernel keeps of a closed connection, which names root as its owner
// whoever made it: that is no answer, for a server run by root either.
TEST(PeerOwner, AClientThatClosedItsSocketIsGoneNotRoot) {
  auto listening = listener(AF_INET);
  ASSERT_TRUE(listening);
  auto client = connect_to(listening->second);
  const auto accepted = accept_from(listening->first);
  sockaddr_storage own{};
  sockaddr_storage peer{};
  socklen_t size = sizeof own;
  ::getsockname(accepted.get(), reinterpret_cast<sockaddr*>(&own), &size);
  size = sizeof peer;
  ::getpeername(accepted.get(), reinterpret_cast<sockaddr*>(&peer), &size);
  ASSERT_TRUE(owner_of_socket(peer, own).has_value());

  client = Fd();
  std::expected<uid_t, LookupError> owner;
  EXPECT_TRUE(quillow_testing::eventually([&] {
    owner = owner_of_socket(peer, own);
    return !owner.has_value();
  })) << "still owned by "
      << (owner ? *owner : 0);
  if (!owner) {
    EXPECT_EQ(owner.error().kind, Kind::gone) << owner.error().text;
  }
}

// The client's socket is looked up by the connection's addresses a moment
// after they were read, and the client may act in that moment. One that
// resets its connection frees its address and port, and a socket connected
// from there since (by any user: here this one, so that it would count) is
// not the accepted connection's client: its owner is no answer. One that only
// shuts its sending side, as clients do once their request is sent, is still
// the connection's client.
TEST(PeerOwner, TheAnswerIsAboutTheAcceptedConnectionsOwnClient) {
  enum class Between { nothing, half_close, reset, reset_then_another_connects };
  struct Case {
    std::string name;
    Between between;
    std::optional<Kind> error;
  } cases[] = {
      {"the client waits", Between::nothing, std::nullopt},
      {"the client shuts its sending side", Between::half_close, std::nullopt},
      {"the client resets the connection", Between::reset, Kind::gone},
      {"the client resets it and another socket connects from its address and port",
       Between::reset_then_another_connects, Kind::gone},
  };
  for (const int family : {AF_INET, AF_INET6}) {
    auto listening = listener(family);
    if (!listening) {
      EXPECT_EQ(family, AF_INET6) << "no IPv4 loopback";
      continue;
    }
    for (const auto& c : cases) {
      SCOPED_TRACE((family == AF_INET ? "IPv4: " : "IPv6: ") + c.name);
      auto client = connect_from_own_port(listening->second);
      const auto accepted = accept_from(listening->first);
      ASSERT_GE(accepted.get(), 0);
      Fd another;
      const auto owner = owner_of_peer_with(accepted.get(), [&](const sockaddr_storage& own,
                                                                const sockaddr_storage& peer) {
        if (c.between == Between::half_close) ::shutdown(client.get(), SHUT_WR);
        if (c.between == Between::reset || c.between == Between::reset_then_another_connects) {
          const linger reset{.l_onoff = 1, .l_linger = 0};
          ::setsockopt(client.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
          client = Fd();
        }
        if (c.between == Between::reset_then_another_connects) {
          another = Fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
          EXPECT_EQ(::bind(another.get(), reinterpret_cast<const sockaddr*>(&own), size_of(own)),
                    0);
          EXPECT_EQ(
              ::connect(another.get(), reinterpret_cast<const sockaddr*>(&peer), size_of(peer)), 0);
        }
        return owner_of_socket(own, peer);
      });
      if (owner) {
        EXPECT_FALSE(c.error) << "found user " << *owner;
        EXPECT_EQ(*owner, ::geteuid());
      } else {
        EXPECT_EQ(owner.error().kind, c.error) << owner.error().text;
      }
    }
  }
}

// Each thread keeps its own netlink socket: lookups from many threads at once
// all answer.
TEST(PeerOwner, LookupsFromManyThreadsAtOnce) {
  auto listening = listener(AF_INET);
  ASSERT_TRUE(listening);
  const auto client = connect_to(listening->second);
  const auto accepted = accept_from(listening->first);
  std::atomic<int> right = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const auto owner = owner_of_peer(accepted.get());
        if (owner && *owner == ::geteuid()) ++right;
      }
    });
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(right.load(), 8 * 200);
}

}  // namespace
}  // namespace quillow_server::peer_owner
