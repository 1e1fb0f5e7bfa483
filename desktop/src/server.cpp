#include "server.hpp"

#include "runtime/asio.hpp"

#include <fmt/format.h>
#include <exception>

#include "probe.hpp"
#include "window.hpp"

namespace quillow_desktop::server {

namespace {

void run_start(quillow_server::Runtime& runtime, quillow_server::Config config, bool hidden,
               main::UpdateCycle& updates) {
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
    auto& io = runtime.io();
    auto listener = quillow_server::bind(io.get_executor(), port);
    if (!listener) {
      window::show_error(
          fmt::format("Port {} is taken by something else: {}", port, listener.error().text));
      port_taken = true;
    } else {
      boost::asio::co_spawn(
          io, quillow_server::serve(runtime, std::move(config), std::move(*listener)),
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

void start(quillow_server::Runtime& runtime, quillow_server::Config config, bool hidden,
           main::UpdateCycle& updates) {
  boost::asio::post(runtime.pools().blocking.executor(),
                    [&runtime, config = std::move(config), hidden, &updates]() mutable {
                      run_start(runtime, std::move(config), hidden, updates);
                    });
}

}  // namespace quillow_desktop::server
