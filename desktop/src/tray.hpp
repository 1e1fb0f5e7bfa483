#pragma once

// The menu-bar item: an indicator icon whose menu shows the main window,
// switches launch at login and Claude Code's hooks (check marks that follow
// the real state, the hooks mark also when the settings file changes
// elsewhere), checks for updates and quits.

#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "autostart.hpp"
#include "menu.hpp"
#include "serve/serve.hpp"

namespace quillow_desktop::tray {

// Main thread, once. Builds the menu, the indicator and the settings watcher;
// they live as long as the process. The icon file the indicator reads is
// written in the first of `icon_folders` where that works; where none does,
// the menu-bar item is not made (logged) and the rest goes on. Fails when a
// menu entry or the indicator cannot be made.
std::expected<void, std::string> create(quillow_server::claude_code_hooks::ClaudeCodeHooks hooks,
                                        std::unique_ptr<platform::LaunchAtLogin> login,
                                        Actions actions, std::span<const unsigned char> icon,
                                        std::span<const std::filesystem::path> icon_folders);

// Main thread: whether the menu-bar item can be seen now: a status notifier
// host shows it (or is there to), or (the indicator's fallback) a system
// tray holds its icon. False before `create`. Blocks on the session bus for
// at most a few seconds.
bool item_shown();

// Any thread: the text of the menu's update item (the update cycle's state).
// Nothing happens before `create`.
void set_update_text(std::string text);

}  // namespace quillow_desktop::tray
