#pragma once

// A real server on an ephemeral loopback port for the HTTP tests, and a plain
// client that sends bytes exactly as written (so tests can send what no
// polite client would: odd Host headers, absolute targets, partial requests).

#include "runtime/asio.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "http/router.hpp"
#include "http/server.hpp"

namespace quillow_testing {

namespace api = quillow_server::api;

// Serves `router` on 127.0.0.1:0 with `threads` I/O threads until destroyed.
// Its destruction ends everything the server holds (listener, connections,
// their coroutines) but keeps the io_context itself, shut down, until the
// process ends: a job finishing on a pool thread just then may still post to
// one of its strands, or drop the last reference to one, and must find it
// shut down rather than freed.
class TestServer {
 public:
  explicit TestServer(std::shared_ptr<const api::Router> router, api::ServerOptions options = {},
                      unsigned threads = 2);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const { return port_; }
  boost::asio::io_context& io();

 private:
  class Runtime;
  Runtime& io_;
  std::uint16_t port_ = 0;
  std::vector<std::thread> threads_;
};

// One parsed response.
struct HttpResponse {
  unsigned status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;

  // The first value of header `name` (case-insensitive), none when absent.
  std::optional<std::string> header(std::string_view name) const;
};

// A blocking client connection to 127.0.0.1:port.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port);

  void send(std::string_view bytes);
  // Reads one whole response (Content-Length, chunked or up to close; no
  // body when `head`). Fails the test on a read error or after `timeout`.
  HttpResponse read_response(bool head = false,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads whatever arrives within `timeout` (at most `max` bytes); empty when
  // nothing came.
  std::string read_some(std::chrono::milliseconds timeout, std::size_t max = 65536);
  // Reads until `needle` has arrived; returns what came up to and including
  // it (the rest stays for the next read). Fails the test after `timeout`.
  std::string read_until(std::string_view needle,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // True when the server closes the connection within `timeout` (bytes that
  // arrive meanwhile are dropped).
  bool closed_within(std::chrono::milliseconds timeout);
  void close();
  boost::asio::ip::tcp::socket& socket() { return socket_; }

 private:
  std::size_t read_into_buffer(std::chrono::milliseconds timeout);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  std::string buffer_;  // received, not yet consumed
  bool eof_ = false;
};

// A whole request: "{method} {target} HTTP/1.1", Host, the extra header
// lines, Content-Length when a body is given.
std::string request(std::string_view method, std::string_view target,
                    std::string_view extra_headers = {}, std::optional<std::string_view> body = {},
                    std::string_view host = "127.0.0.1");

// Sends one request on a new connection and reads its response.
HttpResponse exchange(std::uint16_t port, std::string_view bytes, bool head = false);

// Runs a handler body as a coroutine that answers `text` with 200.
api::Handler answer_text(std::string text);

}  // namespace quillow_testing
