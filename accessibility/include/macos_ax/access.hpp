#pragma once

// The sentence that asks the user for accessibility permission.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace macos_ax {

// "{app} needs Accessibility access to {what}: turn it on in System Settings
// → Privacy & Security → Accessibility" (U+2192 arrows, no final full stop:
// callers append their own ending). `what` is the action the caller wanted,
// such as "type into Claude Desktop". The application's name comes from the
// path of the running executable (see application_name); on Linux that path
// is read from /proc/self/exe. Never fails.
std::string needs_access(std::string_view what);

// The application's name for an executable at `executable` (none when its
// path cannot be obtained):
//  1. the final name of the path, then of each ancestor folder, nearest first:
//     the first that is valid UTF-8, at least four bytes long and ends in
//     ".app" gives the name without ".app" (".../Velquin.app/Contents/MacOS/x"
//     gives "Velquin");
//  2. else the executable's own file name, when it has one and it is valid
//     UTF-8;
//  3. else "this app".
std::string application_name(const std::optional<std::filesystem::path>& executable);

// The sentence for an application name, as needs_access writes it.
std::string access_sentence(std::string_view application, std::string_view what);

}  // namespace macos_ax
