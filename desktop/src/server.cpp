#include "server.hpp"

#include "runtime/asio.hpp"

#include <fmt/format.h>
#include <exception>
#include <mutex>

#include "log/log.hpp"
#include "probe.hpp"
#include "window.hpp"

namespace quillow_desktop::server {

namespace {

auto logger() {
  return quillow_server::log::logger("quillow_desktop::main");
}

enum class State {
  starting,
  // This process serves, or uses this user's server that already answered.
  running,
  // The port was held by something else: a later launch tries again.
  port_taken,
};

struct Start {
  Start(quillow_server::Runtime& r, quillow_server::Config c, main::UpdateCycle& u)
      : runtime(r), config(std::move(c)), updates(u) {}

  quillow_server::Runtime& runtime;
  // A copy for each attempt: serving takes its own.
  const quillow_server::Config config;
  main::UpdateCycle& updates;

  std::mutex mutex;
  State state = State::starting;
  // A later launch came while a start ran: show the main window at its end.
  bool show_wanted = false;
};

// Set once by `start`; lives as long as the process.
Start* the_start = nullptr;

std::string why_not_ours(Found found) {
  switch (found) {
    case Found::other_user:
      return "it belongs to another user";
    case Found::owner_unknown:
      return "its owner cannot be read, so it may belong to another user";
    case Found::other_program:
      return "it does not answer as this application's server";
    case Found::nothing:
    case Found::this_system:
      break;
  }
  return {};
}

// Probe, bind, serve. False when the port was taken (the error page is then
// shown).
bool try_start(Start& start) {
  const auto port = start.config.port;
  const auto origin = fmt::format("http://127.0.0.1:{}", port);
  Found found = Found::nothing;
  try {
    found = probe(origin);
  } catch (const std::exception&) {
    found = Found::nothing;
  }
  if (found == Found::this_system) return true;
  if (const auto why = why_not_ours(found); !why.empty())
    logger()->warn("the program on port {} is not used: {}", port, why);

  auto& io = start.runtime.io();
  auto listener = quillow_server::bind(io.get_executor(), port);
  if (!listener) {
    window::show_error(
        fmt::format("Port {} is taken by something else: {}", port, listener.error().text),
        fmt::format("quit the program that uses port {}, or set QUILLOW_PORT to a free port",
                    port));
    return false;
  }
  boost::asio::co_spawn(
      io, quillow_server::serve(start.runtime, start.config, std::move(*listener)),
      [](std::exception_ptr thrown, std::expected<void, quillow_server::ServeError> result) {
        if (thrown) {
          try {
            std::rethrow_exception(thrown);
          } catch (const std::exception& e) {
            result = std::unexpected(quillow_server::ServeError{{}, e.what()});
          }
        }
        if (!result) window::show_error(fmt::format("The server stopped: {}", result.error().text));
      });
  return true;
}

// One start: the first (which shows the main window unless hidden and
// starts the update cycle) or a later launch's retry (which always shows it).
void run_start(Start& start, bool first, bool show) {
  const bool started = try_start(start);
  {
    std::lock_guard lock(start.mutex);
    start.state = started ? State::running : State::port_taken;
    show = show || start.show_wanted;
    start.show_wanted = false;
  }
  if (show) {
    if (started && !first)
      window::show_sessions();
    else if (started || !first)
      window::show_main();
  }
  if (first) start.updates.start();
}

}  // namespace

void start(quillow_server::Runtime& runtime, quillow_server::Config config, bool hidden,
           main::UpdateCycle& updates) {
  the_start = new Start(runtime, std::move(config), updates);
  boost::asio::post(runtime.pools().blocking.executor(),
                    [hidden] { run_start(*the_start, true, !hidden); });
}

void launched_again() {
  Start* start = the_start;
  if (!start) {
    window::show_main();
    return;
  }
  {
    std::lock_guard lock(start->mutex);
    switch (start->state) {
      case State::starting:
        start->show_wanted = true;
        return;
      case State::running:
        break;
      case State::port_taken:
        start->state = State::starting;
        boost::asio::post(start->runtime.pools().blocking.executor(),
                          [start] { run_start(*start, false, true); });
        return;
    }
  }
  window::show_main();
}

}  // namespace quillow_desktop::server
