#pragma once

// The application's fixed identity and the table of what its pages may ask
// of the process. Nothing here is read at run time; the values are the
// program's own.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillow_desktop::main {

inline constexpr std::string_view product_name = "Velquin";
inline constexpr std::string_view version = "0.6.0";
inline constexpr std::string_view identifier = "local.quillow";
inline constexpr std::string_view package_name = "quillow-desktop";

// The operations a page may call, and nothing else.
enum class Operation {
  emit,
  listen,
  unlisten,
  window_labels,
  window_focus,
  window_show,
  window_unminimize,
  restart_to_update,
};

// The bridge's name for an operation ("emit", "listen", "unlisten",
// "windows.labels", "windows.focus", "windows.show", "windows.unminimize",
// "invoke:restart_to_update"); none for any other name.
std::optional<Operation> operation_named(std::string_view name);

// Whether a page at `page_url` may call the operations: only the server's own
// pages, plain HTTP on host 127.0.0.1 at the port of `server_origin` (the
// origin the windows load, "http://127.0.0.1:{port}/"). Any other local
// program can serve pages on 127.0.0.1 too, at a port of its own. Every
// operation has this one grant, so the page alone decides. The shell has no
// local pages of its own.
bool page_may_call(std::string_view page_url, std::string_view server_origin);

// "/tmp/" + the identifier with "." and "-" replaced by "_" + "_si.sock".
std::string single_instance_socket(std::string_view id = identifier);

// The application context: the program's fixed identity and images, taken
// once before the toolkit starts.
struct Context {
  std::string_view name;
  std::string_view version;
  std::string_view identifier;
  std::span<const unsigned char> window_icon;  // 32 x 32 PNG
  std::span<const unsigned char> tray_icon;    // 44 x 32 PNG
};

Context generated_context();
Context make_context();

}  // namespace quillow_desktop::main
