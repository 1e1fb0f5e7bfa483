#include "server.hpp"

#include "runtime/asio.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <exception>
#include <thread>

#include "probe.hpp"
#include "window.hpp"

namespace quillow_desktop::server {

namespace {

// The server's threads: created on first use, never stopped (the process
// ends with them running).
boost::asio::io_context& runtime() {
  static auto* io = [] {
    auto* context = new boost::asio::io_context;
    static auto guard = boost::asio::make_work_guard(*context);
    const unsigned threads = quillow_server::io_threads();
    for (unsigned i = 0; i < threads; ++i)
      std::thread([context] { context->run(); }).detach();
    return context;
  }();
  return *io;
}

void run_start(quillow_server::Config config, bool hidden, main::UpdateCycle& updates) {
  const auto port = config.port;
  const auto origin = fmt::format("http://127.0.0.1:{}", port);
  bool running = false;
  try {
    running = already_running(origin);
  } catch (const std::exception&) {
    running = false;
  }
  bool port_taken = false;
  if (!running) {
    auto& io = runtime();
    auto listener = quillow_server::bind(io.get_executor(), port);
    if (!listener) {
      window::show_error(
          fmt::format("Port {} is taken by something else: {}", port, listener.error().text));
      port_taken = true;
    } else {
      boost::asio::co_spawn(
          io, quillow_server::serve(std::move(config), std::move(*listener)),
          [](std::exception_ptr thrown, std::expected<void, quillow_server::ServeError> result) {
            if (thrown) {
              try {
                std::rethrow_exception(thrown);
              } catch (const std::exception& e) {
                result = std::unexpected(quillow_server::ServeError{{}, e.what()});
              }
            }
            if (!result)
              window::show_error(fmt::format("The server stopped: {}", result.error().text));
          });
    }
  }
  if (!hidden && !port_taken) window::show_main();
  updates.start();
}

}  // namespace

void start(quillow_server::Config config, bool hidden, main::UpdateCycle& updates) {
  std::thread([config = std::move(config), hidden, &updates]() mutable {
    run_start(std::move(config), hidden, updates);
  }).detach();
}

}  // namespace quillow_desktop::server
