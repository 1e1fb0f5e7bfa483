#pragma once

// The update cycle as this build of the shell has it: with a release
// endpoint and public key set at build time, the cycle over the windows, the
// menu and the process; without them, the cycle that only says so.

#include <memory>
#include <string>
#include <vector>

#include "update_cycle.hpp"

namespace quillow_desktop::updates {

// Main thread, once, at start-up: before any update can replace the
// program file. `launch_args` as the process got them.
std::unique_ptr<main::UpdateCycle> make_shell_cycle(std::vector<std::string> launch_args);

}  // namespace quillow_desktop::updates
