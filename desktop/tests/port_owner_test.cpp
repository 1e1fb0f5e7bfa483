#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <string>
#include <vector>

#include "port_owner.hpp"

namespace quillow_desktop::server {
namespace {

// Rows as the kernel of a little-endian machine prints them. Port 47100 is
// B7FC; 127.0.0.1 is 0100007F; "::ffff:127.0.0.1" is
// 0000000000000000FFFF00000100007F; state 0A is LISTEN, 01 ESTABLISHED.
constexpr std::string_view tcp_head =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";
constexpr std::string_view tcp6_head =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

std::string row(std::string_view local, std::string_view remote, std::string_view state,
                unsigned uid) {
  return fmt::format(
      "   0: {} {} {} 00000000:00000000 00:00000000 00000000 {:>5}        0 41263 1 "
      "0000000000000000 100 0 0 10 0\n",
      local, remote, state, uid);
}

constexpr std::string_view v4_any_remote = "00000000:0000";
constexpr std::string_view v6_any_remote = "00000000000000000000000000000000:0000";

TEST(PortOwner, TheListenersThatTakeLoopbackConnectionsDecide) {
  const std::string loopback = "0100007F:B7FC";
  const std::string any4 = "00000000:B7FC";
  const std::string any6 = "00000000000000000000000000000000:B7FC";
  const std::string mapped_loopback = "0000000000000000FFFF00000100007F:B7FC";
  const std::string ipv6_loopback = "00000000000000000000000001000000:B7FC";
  struct Case {
    std::string what;
    std::vector<std::string> tcp;
    std::vector<std::string> tcp6;
    PortOwner owner;  // for uid 1000
  };
  const Case cases[] = {
      {"127.0.0.1, ours", {row(loopback, v4_any_remote, "0A", 1000)}, {}, PortOwner::this_user},
      {"127.0.0.1, another user's",
       {row(loopback, v4_any_remote, "0A", 65534)},
       {},
       PortOwner::other_user},
      {"root's counts as another user's",
       {row(loopback, v4_any_remote, "0A", 0)},
       {},
       PortOwner::other_user},
      {"0.0.0.0, another user's",
       {row(any4, v4_any_remote, "0A", 65534)},
       {},
       PortOwner::other_user},
      {"::, ours", {}, {row(any6, v6_any_remote, "0A", 1000)}, PortOwner::this_user},
      {"::ffff:127.0.0.1, another user's",
       {},
       {row(mapped_loopback, v6_any_remote, "0A", 65534)},
       PortOwner::other_user},
      {"127.0.0.1 is taken before another user's :: (IPv6 only)",
       {row(loopback, v4_any_remote, "0A", 1000)},
       {row(any6, v6_any_remote, "0A", 65534)},
       PortOwner::this_user},
      {"another user's 127.0.0.1 before our ::",
       {row(loopback, v4_any_remote, "0A", 65534)},
       {row(any6, v6_any_remote, "0A", 1000)},
       PortOwner::other_user},
      {"two wildcard listeners, one another user's",
       {row(any4, v4_any_remote, "0A", 1000)},
       {row(any6, v6_any_remote, "0A", 65534)},
       PortOwner::other_user},
      {"::1 takes no connection to 127.0.0.1",
       {},
       {row(ipv6_loopback, v6_any_remote, "0A", 65534)},
       PortOwner::unknown},
      {"a connection is no listener",
       {row(loopback, "0100007F:9C40", "01", 1000)},
       {},
       PortOwner::unknown},
      {"a listener on another port",
       {row("0100007F:B7FD", v4_any_remote, "0A", 1000)},
       {},
       PortOwner::unknown},
      {"no tables", {}, {}, PortOwner::unknown},
      {"rows that do not read are skipped",
       {"   0: 0100007F:B7FC 00000000:0000 0A\n", "garbage\n",
        row("0100007X:B7FC", v4_any_remote, "0A", 65534), row(loopback, v4_any_remote, "0A", 1000)},
       {},
       PortOwner::this_user},
  };
  for (const auto& c : cases) {
    std::string tcp(tcp_head);
    for (const auto& r : c.tcp)
      tcp += r;
    std::string tcp6(tcp6_head);
    for (const auto& r : c.tcp6)
      tcp6 += r;
    EXPECT_EQ(port_owner(tcp, tcp6, 47100, 1000), c.owner) << c.what;
  }
}

TEST(PortOwner, FindsThisProcesssOwnListener) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  socklen_t size = sizeof(address);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const auto port = ntohs(address.sin_port);
  EXPECT_EQ(port_owner(port), PortOwner::unknown) << "bound but not listening";
  ASSERT_EQ(::listen(fd, 1), 0);
  EXPECT_EQ(port_owner(port), PortOwner::this_user);
  ::close(fd);
  EXPECT_EQ(port_owner(port), PortOwner::unknown);
}

}  // namespace
}  // namespace quillow_desktop::server
