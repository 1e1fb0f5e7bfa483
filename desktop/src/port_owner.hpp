#pragma once

// Who listens on a loopback port, read from the kernel's socket tables
// (/proc/net/tcp and /proc/net/tcp6), so the start-up probe can tell this
// user's server from another user's program on the same port.

#include <sys/types.h>

#include <cstdint>
#include <string_view>

namespace quillow_desktop::server {

enum class PortOwner {
  this_user,   // every listener that takes connections to 127.0.0.1:port is ours
  other_user,  // one of them belongs to another user
  unknown,     // no such listener is in the tables (or they cannot be read)
};

// Reads the tables' texts: `tcp` in the form of /proc/net/tcp, `tcp6` in that
// of /proc/net/tcp6 (addresses as the kernel prints them, in this machine's
// byte order). The listeners that decide are those bound to 127.0.0.1 (or
// its IPv4-mapped IPv6 form); when there are none, those bound to the
// wildcard address of either family, which take 127.0.0.1's connections too.
PortOwner port_owner(std::string_view tcp, std::string_view tcp6, std::uint16_t port, uid_t uid);

// The same over this process's network namespace, for the real user id.
PortOwner port_owner(std::uint16_t port);

}  // namespace quillow_desktop::server
