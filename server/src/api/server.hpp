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
//
// Serving also tells the C library to keep memory it got back for reuse
// rather than return it to the system at once (see keep_freed_memory).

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

// Makes the process's allocator keep freed memory for reuse: blocks below
// 32 MiB come from its arenas, and an arena gives memory back to the system
// only once 64 MiB of it lie free at its end. A sessions list is about a
// megabyte of JSON, written on a pool thread and freed on an I/O thread; with
// the allocator's own thresholds (twice the largest block freed so far) an
// arena handed it back to the system after a few requests, and the next
// requests faulted their megabyte in afresh, page by page, which was most of
// their CPU. The process keeps up to its busiest moment's memory instead.
// Done once per process (serve calls it); a no-op outside glibc.
void keep_freed_memory();

// How many threads to run the io_context that serves on: half the cores, at
// least two. The I/O threads only read requests and write answers; the work
// of a request runs on the pools (api/pool.hpp), the sessions payload on one
// thread per core. With an I/O thread per core as well, idle ones were woken
// for each completion and competed with the payload builds for the cores:
// the large sessions list served a sixth fewer answers a second, and its
// slowest answers took a fifth longer.
unsigned io_threads();

// Serves `router` on `listener` until the listener's io_context stops; does
// not return before. Spawn it on the listener's executor (co_spawn). The
// io_context may run on any number of threads: each connection keeps to its
// own strand.
asio::awaitable<void> serve(asio::ip::tcp::acceptor listener, std::shared_ptr<const Router> router,
                            ServerOptions options = {});

}  // namespace quillow_server::api
