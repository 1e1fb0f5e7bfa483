/*
 * Accepts a name only as one path component: not empty, ".", or "..", and without "/" or NUL.
 */
#include "path_guard/path_guard.hpp"

namespace quillow_server::path_guard {

bool is_plain_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace quillow_server::path_guard
