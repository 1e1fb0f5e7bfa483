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
  // This process serves.
  serving,
  // A server of this system run by this user answered at start (or at a
  // retry): this process shows it and serves nothing. It may stop later.
  showing_other,
  // The port was held by something else.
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
  // The sessions were asked for while a start ran: show them at its end.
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

// Probe, bind, serve. A port taken shows the error page.
State try_start(Start& start) {
  const auto port = start.config.port;
  const auto origin = fmt::format("http://127.0.0.1:{}", port);
  Found found = Found::nothing;
  try {
    found = probe(origin);
  } catch (const std::exception&) {
    found = Found::nothing;
  }
  if (found == Found::this_system) return State::showing_other;
  if (const auto why = why_not_ours(found); !why.empty())
    logger()->warn("the program on port {} is not used: {}", port, why);

  auto& io = start.runtime.io();
  auto listener = quillow_server::bind(io.get_executor(), port);
  if (!listener) {
    window::show_error(
        fmt::format("Port {} is taken by something else: {}", port, listener.error().text),
        fmt::format("quit the program that uses port {}, or set QUILLOW_PORT to a free port",
                    port));
    return State::port_taken;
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
  return State::serving;
}

// One start: the first (which shows the main window unless hidden and
// starts the update cycle) or a retry for a request of the sessions after
// `before` (which always shows the window).
void run_start(Start& start, bool first, bool show, State before = State::starting) {
  const auto now = try_start(start);
  {
    std::lock_guard lock(start.mutex);
    start.state = now;
    show = show || start.show_wanted;
    start.show_wanted = false;
  }
  if (show) {
    if (first) {
      // A taken port has shown its error page already.
      if (now != State::port_taken) window::show_main();
    } else if (now == State::port_taken || (now == State::showing_other && before == now)) {
      // Still the error page, or the same server still answers: the window
      // comes forward as it is.
      window::show_main();
    } else {
      // What the window shows now is served anew: the error page, or the
      // pages of a server that has stopped, make way for the sessions.
      window::show_sessions();
    }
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

void sessions_wanted() {
  Start* start = the_start;
  if (!start) {
    window::show_main();
    return;
  }
  {
    std::lock_guard lock(start->mutex);
    const auto before = start->state;
    switch (before) {
      case State::starting:
        start->show_wanted = true;
        return;
      case State::serving:
        break;
      case State::showing_other:
      case State::port_taken:
        // The other server may have stopped, the port may have been freed:
        // the start is tried again (the probe blocks, so not here).
        start->state = State::starting;
        boost::asio::post(start->runtime.pools().blocking.executor(),
                          [start, before] { run_start(*start, false, true, before); });
        return;
    }
  }
  window::show_main();
}

}  // namespace quillow_desktop::server
