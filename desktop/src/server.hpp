#pragma once

// Starting the server in this process, unless one of this system run by this
// user already answers at the configured origin; and starting it again when
// a later launch finds the port was taken.

#include "serve/serve.hpp"
#include "update_cycle.hpp"

namespace quillow_desktop::server {

// The start task, on `runtime`'s blocking pool: probes the origin; when no
// server of this system run by this user answers there, binds the port
// (failure: the error page "Port {} is taken by something else: {}") and
// serves on `runtime` for the life of the process ("The server stopped: {}"
// on the error page if serving ever fails). Then opens the main window
// unless `hidden` or the port was taken, and starts the update cycle in every
// case. Returns at once. Call it once; `runtime` and `updates` outlive the
// process's event loop.
void start(quillow_server::Runtime& runtime, quillow_server::Config config, bool hidden,
           main::UpdateCycle& updates);

// A later launch of the application (any thread): brings the main window to
// the front. When the start found the port taken, the start is first tried
// again (probe, bind, serve) on the blocking pool, and the main window then
// shows the sessions, or the error page once more. While a start runs, the
// window is shown once it has ended. Returns at once.
void launched_again();

}  // namespace quillow_desktop::server
