/*
 * Maps the bridge's operation names to operations, decides which pages may call them, and builds
 * the single-instance socket name and the application context.
 */
#include "context.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "icons.hpp"
#include "url.hpp"

namespace quillow_desktop::main {

namespace {

// The only names operation_named accepts; an Operation without an entry here cannot be reached
// from a page.
constexpr std::array<std::pair<std::string_view, Operation>, 8> operation_names{{
    {"emit", Operation::emit},
    {"listen", Operation::listen},
    {"unlisten", Operation::unlisten},
    {"windows.labels", Operation::window_labels},
    {"windows.focus", Operation::window_focus},
    {"windows.show", Operation::window_show},
    {"windows.unminimize", Operation::window_unminimize},
    {"invoke:restart_to_update", Operation::restart_to_update},
}};

}  // namespace

std::optional<Operation> operation_named(std::string_view name) {
  for (const auto& [text, op] : operation_names)
    if (text == name) return op;
  return std::nullopt;
}

bool page_may_call(std::string_view page_url, std::string_view server_origin) {
  const auto plain_loopback = [](const std::optional<window::Url>& url) {
    return url && url->has_authority && url->scheme == "http" && url->host == "127.0.0.1";
  };
  const auto page = window::parse_url(page_url);
  const auto server = window::parse_url(server_origin);
  return plain_loopback(page) && plain_loopback(server) &&
         page->effective_port() == server->effective_port();
}

std::string single_instance_socket(std::string_view id) {
  std::string name(id);
  std::ranges::replace(name, '.', '_');
  std::ranges::replace(name, '-', '_');
  // For "local.quillow" this gives "/tmp/local_quillow_si.sock".
  return "/tmp/" + name + "_si.sock";
}

Context generated_context() {
  return Context{product_name, version, identifier, icons::window_icon(), icons::tray_icon()};
}

Context make_context() {
  return generated_context();
}

}  // namespace quillow_desktop::main
