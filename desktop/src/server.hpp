#pragma once

// Starting the server in this process, unless one of this system run by this
// user already answers at the configured origin; and starting it again when
// the sessions are asked for after the port was taken or after the server
// shown stopped.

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

// The sessions are asked for (any thread): a later launch of the
// application, the menu's "Show Sessions" or a reload of the error page.
// Brings the main window to the front. When the port was taken, or this
// process shows another server of this user (which may have stopped since),
// the start is first tried again (probe, bind, serve) on the blocking pool:
// the main window then shows the sessions anew when this process now serves
// or a server newly answers, and otherwise comes forward as it is (the error
// page, or the server that still answers). While a start runs, the window is
// shown once it has ended. Returns at once.
void sessions_wanted();

}  // namespace quillow_desktop::server
