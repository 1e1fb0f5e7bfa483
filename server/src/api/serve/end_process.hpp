#pragma once

// How a program that runs the server ends: the standalone server and the
// desktop shell alike.
//
// The server has no orderly stop: its file watchers and blocking jobs keep
// their threads until the process is gone. Ending through `exit` (or a return
// from `main`) would destroy the program's static objects (the loggers among
// them) while such a thread may still use them. So the process leaves without
// destroying anything.

namespace quillow_server {

// Writes out the log and the standard streams, then ends the process with
// `status` at once: no static object is destroyed, no handler registered
// with atexit runs.
[[noreturn]] void end_process(int status);

}  // namespace quillow_server
