/*
 * Builds the menu-bar item's list of entries and turns each click, by its id, into a toggle of
 * launch at login or of the hooks, or into one of the actions it was given; an action left unset
 * is skipped. Each toggle reads the current state and switches it, logs a failure as a warning,
 * and then sets the check mark through the marks from a fresh reading. The mark therefore shows
 * what now holds, not what was asked for.
 */
#include "menu.hpp"

#include <fmt/format.h>

#include "context.hpp"
#include "log/log.hpp"

namespace quillow_desktop::tray {

namespace {

auto logger() {
  return quillow_server::log::logger("quillow_desktop::tray");
}

}  // namespace

std::vector<Entry> entries() {
  return {
      {"show", Entry::Kind::item, "Show Sessions"},
      {"login", Entry::Kind::check, "Open at Login"},
      {"hooks", Entry::Kind::check, "Claude Code Hooks"},
      {"", Entry::Kind::separator, ""},
      {"update", Entry::Kind::item, "Check for Updates\u2026"},
      {"quit", Entry::Kind::item, fmt::format("Quit {}", main::product_name)},
  };
}

bool Menu::login_checked() const {
  return login_.is_enabled().value_or(false);
}

bool Menu::hooks_checked() const {
  return hooks_.installed().value_or(false);
}

void Menu::on_menu_event(std::string_view id) {
  if (id == "login") {
    toggle_login();
  } else if (id == "hooks") {
    toggle_hooks();
  } else if (id == "show") {
    if (actions_.show_main) actions_.show_main();
  } else if (id == "quit") {
    if (actions_.quit) actions_.quit();
  } else if (id == "update") {
    if (actions_.update_clicked) actions_.update_clicked();
  }
}

void Menu::toggle_login() {
  const bool before = login_.is_enabled().value_or(false);
  const auto switched = before ? login_.disable() : login_.enable();
  if (!switched) logger()->warn("open at login not changed: {}", switched.error());
  const auto after = login_.is_enabled();
  // When the fresh reading fails, the mark keeps the state read before the switch, not the one
  // that was asked for.
  marks_.set_login(after ? *after : before);
}

void Menu::toggle_hooks() {
  const auto installed = hooks_.installed();
  const auto changed = installed.value_or(false) ? hooks_.remove() : hooks_.install();
  if (!changed) logger()->warn("Claude Code hooks not changed: {}", changed.error().message);
  refresh_hooks_check();
}

void Menu::refresh_hooks_check() {
  marks_.set_hooks(hooks_.installed().value_or(false));
}

}  // namespace quillow_desktop::tray
