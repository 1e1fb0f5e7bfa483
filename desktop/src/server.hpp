#pragma once

// Starting the server in this process, unless one of this system already
// answers at the configured origin.

#include "serve/serve.hpp"
#include "update_cycle.hpp"

namespace quillow_desktop::server {

// The start task, on `runtime`'s blocking pool: probes the origin; when
// nothing of this system answers, binds the port (failure: the error page
// "Port {} is taken by something else: {}") and serves on `runtime` for the
// life of the process ("The server stopped: {}" on the error page if serving
// ever fails). Then opens the main window unless `hidden` or the port was
// taken, and starts the update cycle in every case. Returns at once.
// `runtime` and `updates` outlive the process's event loop.
void start(quillow_server::Runtime& runtime, quillow_server::Config config, bool hidden,
           main::UpdateCycle& updates);

}  // namespace quillow_desktop::server
