#pragma once

// The one guard for folder and file names built from data (scope texts, board
// ids, attachment names, transcript ids, ...): such a name must stay one plain
// component of the folder it is joined to.

#include <string_view>

namespace quillow_server::path_guard {

// True when `name` is usable as a single path component: not empty, not "."
// or "..", and without any "/" or NUL byte.
bool is_plain_component(std::string_view name);

}  // namespace quillow_server::path_guard
