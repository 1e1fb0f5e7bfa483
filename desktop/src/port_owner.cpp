#include "port_owner.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quillow_desktop::server {

namespace {

// "0A" in the state column.
constexpr unsigned listen_state = 0x0A;

struct Listener {
  in6_addr address{};  // IPv4 addresses as their IPv4-mapped form
  std::uint16_t port = 0;
  uid_t uid = 0;
};

template <typename T>
std::optional<T> hex(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

in6_addr mapped(std::uint32_t ipv4_as_stored) {
  in6_addr out{};
  out.s6_addr[10] = 0xff;
  out.s6_addr[11] = 0xff;
  std::memcpy(&out.s6_addr[12], &ipv4_as_stored, 4);
  return out;
}

// "ADDRESS:PORT" as the kernel prints it: each 32-bit word of the address in
// hexadecimal as it lies in memory read as a number, the port in hexadecimal.
std::optional<std::pair<in6_addr, std::uint16_t>> endpoint(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto address = text.substr(0, colon);
  const auto port = hex<std::uint16_t>(text.substr(colon + 1));
  if (!port) return std::nullopt;
  if (address.size() == 8) {
    const auto word = hex<std::uint32_t>(address);
    if (!word) return std::nullopt;
    return std::pair{mapped(*word), *port};
  }
  if (address.size() != 32) return std::nullopt;
  in6_addr out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto word = hex<std::uint32_t>(address.substr(i * 8, 8));
    if (!word) return std::nullopt;
    std::memcpy(&out.s6_addr[i * 4], &*word, 4);
  }
  return std::pair{out, *port};
}

// The listening rows of one table; rows that do not read are skipped.
void listeners(std::string_view table, std::vector<Listener>& out) {
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::array<std::string, 8> f;
    for (auto& field : f)
      fields >> field;
    if (f[7].empty()) continue;
    const auto local = endpoint(f[1]);
    const auto state = hex<unsigned>(f[3]);
    uid_t uid = 0;
    const auto [end, ec] = std::from_chars(f[7].data(), f[7].data() + f[7].size(), uid);
    if (!local || !state || *state != listen_state || ec != std::errc{} ||
        end != f[7].data() + f[7].size())
      continue;
    out.push_back(Listener{local->first, local->second, uid});
  }
}

bool same(const in6_addr& a, const in6_addr& b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

PortOwner decide(const std::vector<Listener>& all, std::uint16_t port, uid_t uid, bool exact) {
  const in6_addr loopback = mapped(htonl(INADDR_LOOPBACK));
  const in6_addr any_ipv4 = mapped(htonl(INADDR_ANY));
  bool found = false;
  for (const auto& l : all) {
    if (l.port != port) continue;
    const bool takes = exact ? same(l.address, loopback)
                             : same(l.address, any_ipv4) || same(l.address, in6addr_any);
    if (!takes) continue;
    if (l.uid != uid) return PortOwner::other_user;
    found = true;
  }
  return found ? PortOwner::this_user : PortOwner::unknown;
}

std::string read_all(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

PortOwner port_owner(std::string_view tcp, std::string_view tcp6, std::uint16_t port, uid_t uid) {
  std::vector<Listener> all;
  listeners(tcp, all);
  listeners(tcp6, all);
  // The kernel hands a connection to the listener bound to the address itself
  // before one bound to the wildcard address.
  const auto exact = decide(all, port, uid, true);
  if (exact != PortOwner::unknown) return exact;
  return decide(all, port, uid, false);
}

PortOwner port_owner(std::uint16_t port) {
  return port_owner(read_all("/proc/self/net/tcp"), read_all("/proc/self/net/tcp6"), port,
                    ::getuid());
}

}  // namespace quillow_desktop::server
