// The cost of finding who owns the client end of an accepted connection, per
// connection, as the server pays it: the kernel's socket diagnostics (one
// exact lookup by the connection's addresses, the server's way) against
// reading the kernel's socket table (/proc/net/tcp, every socket of the
// machine, the way that needs no netlink), with 0 and 2,000 other open
// connections on the machine.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "peer_owner/peer_owner.hpp"

namespace {

struct Connection {
  int listener = -1;
  int client = -1;
  int accepted = -1;
};

// A listener on 127.0.0.1 with `n` connections to it, both ends open.
std::vector<Connection> connections(int n) {
  std::vector<Connection> out;
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), size);
  ::listen(listener, 4096);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  for (int i = 0; i < n; ++i) {
    Connection c{listener, ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), -1};
    ::connect(c.client, reinterpret_cast<sockaddr*>(&address), size);
    c.accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    out.push_back(c);
  }
  return out;
}

void close_all(const std::vector<Connection>& all) {
  for (const auto& c : all) {
    ::close(c.client);
    ::close(c.accepted);
  }
  if (!all.empty()) ::close(all.front().listener);
}

// The uid of the row of /proc/net/tcp whose local address is the client's:
// the table read and searched whole, as a lookup without netlink must.
long owner_from_table(int accepted) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  ::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &size);
  char local[32];
  std::snprintf(local, sizeof local, "%08X:%04X", peer.sin_addr.s_addr, ntohs(peer.sin_port));
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state, queues, timer, retransmits, uid;
    fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid;
    if (address == local) return std::stol(uid);
  }
  return -1;
}

void BM_SocketDiagnostics(benchmark::State& state) {
  const auto all = connections(static_cast<int>(state.range(0)) + 1);
  const int accepted = all.back().accepted;
  for (auto _ : state) {
    auto owner = quillow_server::peer_owner::owner_of_peer(accepted);
    if (!owner) state.SkipWithError(owner.error().text.c_str());
    benchmark::DoNotOptimize(owner);
  }
  close_all(all);
}
BENCHMARK(BM_SocketDiagnostics)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_SocketTable(benchmark::State& state) {
  const auto all = connections(static_cast<int>(state.range(0)) + 1);
  const int accepted = all.back().accepted;
  for (auto _ : state) {
    const long owner = owner_from_table(accepted);
    if (owner < 0) state.SkipWithError("not in the table");
    benchmark::DoNotOptimize(owner);
  }
  close_all(all);
}
BENCHMARK(BM_SocketTable)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
