// The HTTP server's load figures (run by bench/http_bench.sh, Release build):
//
//   http_bench serve          serves the embedded web client on 127.0.0.1:0,
//                             prints "port PID", runs until killed (for wrk
//                             and the idle-footprint run)
//   http_bench fanout [N]     N event streams (1,000) on one server, 50
//                             notifications a second for 10 s, one stream
//                             that never reads; prints the delivery latency
//                             to all live streams (p50, p99, max)

#include "runtime/asio.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "changes/changes.hpp"
#include "http/events.hpp"
#include "http/page.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "log/log.hpp"
#include "serve/serve.hpp"

namespace asio = boost::asio;
namespace api = quillow_server::api;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::beast::http::verb;

namespace {

// Builds a router with two routes only: GET /api/events hands each request and the captured
// changes to api::events::events, and every other request goes to api::page::fallback with its
// method and path.
std::shared_ptr<api::Router> bench_router(const quillow_server::changes::Changes& changes) {
  auto router = std::make_shared<api::Router>();
  router->add("/api/events", verb::get,
              [changes](api::Request& request) -> asio::awaitable<api::Result> {
                co_return api::events::events(request, changes);
              });
  router->fallback([](api::Request& request) -> asio::awaitable<api::Result> {
    co_return api::page::fallback(request.method(), request.path());
  });
  return router;
}

// Owns the server's io_context and worker threads. The constructor binds a listener to an
// OS-chosen loopback port (port 0), spawns the api::serve coroutine detached on io, then runs io
// on io_threads() threads.
struct Server {
  explicit Server(const quillow_server::changes::Changes& changes,
                  api::ServerOptions options = {}) {
    tcp::acceptor listener(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // The chosen port must be read here, while this code still holds the listener; the next call
    // moves it into serve.
    port = listener.local_endpoint().port();
    asio::co_spawn(io, api::serve(std::move(listener), bench_router(changes), options),
                   asio::detached);
    const unsigned n = quillow_server::api::io_threads();
    for (unsigned i = 0; i < n; ++i)
      threads.emplace_back([this] { io.run(); });
  }
  // io.stop() makes every thread's run() return; without it the joins below would wait on a
  // context that still has the serve coroutine's work.
  ~Server() {
    io.stop();
    for (auto& t : threads)
      t.join();
  }
  // Declared first, so io exists before the constructor body binds the listener to it and is
  // destroyed after the threads are joined.
  asio::io_context io;
  std::uint16_t port = 0;
  std::vector<std::thread> threads;
};

// Lowers logging to warnings, prints "port pid" on one line for the driving script, then sleeps
// forever, so the server lives until the process is killed and the function never returns.
int serve() {
  quillow_server::log::logger("quillow_server")->set_level(spdlog::level::warn);
  quillow_server::changes::Changes changes("changed");
  Server server(changes);
  // std::endl flushes, so a script reading stdout gets the line at once.
  std::cout << server.port << ' ' << ::getpid() << std::endl;
  for (;;)
    std::this_thread::sleep_for(std::chrono::hours(1));
}

// One stream reader: records, for each event "n", when it arrived.
asio::awaitable<void> read_stream(tcp::socket& socket, std::uint16_t port,
                                  std::vector<Clock::time_point>& arrivals,
                                  std::atomic<int>& connected, bool stall) {
  co_await socket.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                                asio::use_awaitable);
  const std::string request =
      "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
  co_await asio::async_write(socket, asio::buffer(request), asio::use_awaitable);
  asio::streambuf buffer;
  co_await asio::async_read_until(socket, buffer, "\r\n\r\n", asio::use_awaitable);
  // connected counts a stream only after the response headers arrive, so the server has already
  // answered the subscription.
  ++connected;
  // The stalled stream keeps its socket open but never reads, so the server's writes to it back
  // up; fanout leaves stream 0 out of the latency figures.
  if (stall) co_return;  // never reads again
  std::string pending;
  for (;;) {
    boost::system::error_code ec;
    char chunk[8192];
    auto n = co_await socket.async_read_some(asio::buffer(chunk),
                                             asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    const auto now = Clock::now();
    pending.append(chunk, n);
    std::size_t at;
    // Pulls each {"n":<index>} payload out of the text read so far. For example, pending
    // `{"n":42}ppp` gives digits between at+5 and the closing brace, so arrivals[42] gets this
    // chunk's arrival time. A payload without its closing brace waits for the next chunk.
    while ((at = pending.find("{\"n\":")) != std::string::npos) {
      auto end = pending.find('}', at);
      if (end == std::string::npos) break;
      auto index = static_cast<std::size_t>(std::stoul(pending.substr(at + 5, end - at - 5)));
      if (index < arrivals.size()) arrivals[index] = now;
      pending.erase(0, end + 1);
    }
    // Past 4096 bytes of leftover, which is mostly padding, only the last 64 bytes are kept; that
    // is still room for a `{"n":` prefix split across reads.
    if (pending.size() > 4096) pending.erase(0, pending.size() - 64);
  }
}

// Runs in order: raise the caps, connect the streams, wait for every header plus 500 ms, send 500
// paced notifications, allow a second of grace, stop the clients, then report latency per
// notification.
int fanout(int streams) {
  quillow_server::log::logger("quillow_server")->set_level(spdlog::level::warn);
  quillow_server::changes::Changes changes("changed");
  // The fan-out itself is measured: room for every stream, beyond the caps
  // that keep a crowd of streams from locking other clients out.
  api::ServerOptions options;
  options.max_event_streams = static_cast<std::size_t>(streams);
  // Two connections per stream plus 16 spare.
  options.max_connections = 2 * static_cast<std::size_t>(streams) + 16;
  Server server(changes, options);

  const int notifications = 500;  // 10 s at 50 a second
  asio::io_context clients;
  std::vector<std::unique_ptr<tcp::socket>> sockets;
  std::vector<std::vector<Clock::time_point>> arrivals(static_cast<std::size_t>(streams));
  std::atomic<int> connected{0};
  for (int i = 0; i < streams; ++i) {
    arrivals[static_cast<std::size_t>(i)].resize(notifications);
    sockets.push_back(std::make_unique<tcp::socket>(clients));
    // Each reader gets its own strand, so with four client threads a stream's coroutine never runs
    // concurrently with itself; i == 0 makes stream 0 the stalled one.
    asio::co_spawn(asio::make_strand(clients),
                   read_stream(*sockets.back(), server.port, arrivals[static_cast<std::size_t>(i)],
                               connected, /*stall=*/i == 0),
                   asio::detached);
  }
  std::vector<std::thread> client_threads;
  for (int i = 0; i < 4; ++i)
    client_threads.emplace_back([&] { clients.run(); });
  while (connected.load() < streams)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every stream subscribed

  // A message of a typical record's size.
  const std::string padding(256, 'p');
  std::vector<Clock::time_point> sent(notifications);
  // Pacing against an absolute deadline keeps the rate at 50 a second even when send itself takes
  // time.
  auto next = Clock::now();
  for (int i = 0; i < notifications; ++i) {
    // sent is stamped before send, so each latency includes the send call.
    sent[static_cast<std::size_t>(i)] = Clock::now();
    changes.send({"bench", "{\"n\":" + std::to_string(i) + "}" + padding});
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  clients.stop();
  for (auto& t : client_threads)
    t.join();

  // Per notification: the time until the last live stream had it.
  std::vector<double> to_all;
  // Counts (stream, notification) pairs never seen. For example, 1000 streams leave 999 live
  // streams × 500 notifications = 499,500 expected deliveries. A missing pair does not add to
  // worst.
  int missing = 0;
  for (int i = 0; i < notifications; ++i) {
    Clock::duration worst{};
    // Starts at 1 to skip the stalled stream 0.
    for (int s = 1; s < streams; ++s) {
      auto at = arrivals[static_cast<std::size_t>(s)][static_cast<std::size_t>(i)];
      if (at == Clock::time_point{}) {
        ++missing;
        continue;
      }
      worst = std::max(worst, at - sent[static_cast<std::size_t>(i)]);
    }
    to_all.push_back(std::chrono::duration<double, std::milli>(worst).count());
  }
  std::sort(to_all.begin(), to_all.end());
  // Nearest rank on the sorted list: with 500 values pct(0.50) reads index 250 and pct(0.99) index
  // 495, and the min clamps the index to the last element.
  auto pct = [&](double p) {
    return to_all[std::min(to_all.size() - 1, static_cast<std::size_t>(p * to_all.size()))];
  };
  std::printf(
      "fan-out: %d streams (1 stalled), %d notifications at 50/s: delivered to all live streams "
      "p50 %.2f ms, p99 %.2f ms, max %.2f ms; %d deliveries missing\n",
      streams, notifications, pct(0.50), pct(0.99), to_all.back(), missing);
  return 0;
}

}  // namespace

// No mode or an unknown one prints the usage and exits with 2. fanout defaults to 1000 streams.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve") return serve();
  if (mode == "fanout") return fanout(argc > 2 ? std::atoi(argv[2]) : 1000);
  std::fprintf(stderr, "usage: http_bench serve | fanout [streams]\n");
  return 2;
}
