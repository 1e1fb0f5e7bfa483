#pragma once

// The menu-bar item's menu and what its clicks do, apart from the toolkit
// that draws it: the toolkit adapter (tray.cpp) shows `entries()` and hands
// every click to `Menu::on_menu_event`; the check marks are set back through
// the `Marks` it gives.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "autostart.hpp"
#include "serve/serve.hpp"

namespace quillow_desktop::tray {

struct Entry {
  enum class Kind { item, check, separator };
  std::string id;
  Kind kind = Kind::item;
  std::string text;

  friend bool operator==(const Entry&, const Entry&) = default;
};

// "Show Sessions", "Open at Login", "Claude Code Hooks", a separator, "Check
// for Updates…" and "Quit Velquin", in that order.
std::vector<Entry> entries();

// The toolkit side: setting a check mark (a failure is the toolkit's to
// ignore) and the actions that leave this module.
struct Marks {
  std::function<void(bool)> set_login;
  std::function<void(bool)> set_hooks;
};
struct Actions {
  std::function<void()> show_main;
  std::function<void()> update_clicked;
  std::function<void()> quit;
};

class Menu {
 public:
  Menu(platform::LaunchAtLogin& login, quillow_server::claude_code_hooks::ClaudeCodeHooks hooks,
       Marks marks, Actions actions)
      : login_(login),
        hooks_(std::move(hooks)),
        marks_(std::move(marks)),
        actions_(std::move(actions)) {}

  // The marks at creation: launch at login on, hooks installed; a read error
  // counts as off.
  bool login_checked() const;
  bool hooks_checked() const;

  // A click, by the item's id; unknown ids do nothing.
  void on_menu_event(std::string_view id);
  // Switches launch at login and sets the mark from a fresh reading.
  void toggle_login();
  // Installs or removes the hooks and sets the mark from a fresh reading.
  void toggle_hooks();
  // Sets the hooks mark from the settings file (the settings watcher's
  // callback; runs on the watcher's thread).
  void refresh_hooks_check();

  const quillow_server::claude_code_hooks::ClaudeCodeHooks& hooks() const { return hooks_; }

 private:
  platform::LaunchAtLogin& login_;
  const quillow_server::claude_code_hooks::ClaudeCodeHooks hooks_;
  const Marks marks_;
  const Actions actions_;
};

}  // namespace quillow_desktop::tray
