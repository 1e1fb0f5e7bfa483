#pragma once

// The HTTP/1.1 server: accepts connections on a listener and serves each with
// the router.
//
// Per connection: the header is read first (at most 64 KiB), then the host
// check, then routing; the body is read only when the handler asks for it,
// within the route's limit (Content-Length already over it: 400 at once). A
// body nobody read is drained up to the default limit, else the connection is
// closed after the answer. Timeouts: 30 s to read a header, 60 s between body
// bytes, 120 s of keep-alive idleness; none while an event stream is open.
// At most 1,024 connections are open; more are accepted and closed at once.
// The accept loop never ends on an error (it waits about 1 s after running out
// of file descriptors).

#include "runtime/asio.hpp"

#include <chrono>
#include <cstddef>
#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "api/router.hpp"

namespace quillow_server::api {

struct ServerOptions {
  std::chrono::steady_clock::duration header_timeout = std::chrono::seconds(30);
  std::chrono::steady_clock::duration body_idle_timeout = std::chrono::seconds(60);
  std::chrono::steady_clock::duration keep_alive_timeout = std::chrono::seconds(120);
  std::chrono::steady_clock::duration event_keep_alive = std::chrono::seconds(15);
  std::size_t max_connections = 1024;
  std::size_t header_limit = 64 * 1024;
  std::chrono::steady_clock::duration accept_backoff = std::chrono::seconds(1);
};

// Serves `router` on `listener` until the listener's io_context stops; does
// not return before. Spawn it on the listener's executor (co_spawn). The
// io_context may run on any number of threads: each connection keeps to its
// own strand.
asio::awaitable<void> serve(asio::ip::tcp::acceptor listener, std::shared_ptr<const Router> router,
                            ServerOptions options = {});

}  // namespace quillow_server::api
