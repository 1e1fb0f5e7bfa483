#pragma once

// Starting the installed release in place of this process.

#include <filesystem>
#include <string>
#include <vector>

namespace quillow_desktop::updates {

// The launch arguments for the restart: `args` as the process got them (the
// first is the program) with every argument that is exactly "--hidden"
// removed, and one "--hidden" appended when no window should show. The first
// argument stays the program's name, whatever it is.
std::vector<std::string> relaunch_arguments(const std::vector<std::string>& args, bool show_window);

// The file the running program was started from: $APPIMAGE when set (the
// image file, not its mounted contents), else /proc/self/exe resolved. Read
// it at start-up, before an update replaces the file.
std::filesystem::path running_executable();

// Removes the single-instance socket at `path` when it is a socket of this
// user, so the new process finds no instance to hand over to and becomes the
// listening one.
void release_single_instance(const std::filesystem::path& path);

// Marks every descriptor above standard error close-on-exec: the server's
// listener, the single-instance socket and every other file this process
// holds are closed the moment the new program starts, and none of them is
// closed under a thread still using it before then.
void close_descriptors_on_exec();

// Replaces this process by `program` with `args` (args[0] included). Returns
// only when that fails, with the reason.
std::string exec_program(const std::filesystem::path& program,
                         const std::vector<std::string>& args);

}  // namespace quillow_desktop::updates
