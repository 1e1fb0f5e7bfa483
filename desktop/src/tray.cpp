#include "tray.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <fmt/format.h>

#include <fstream>
#include <memory>
#include <optional>

#include "context.hpp"
#include "log/log.hpp"
#include "window.hpp"

namespace quillow_desktop::tray {

namespace {

auto logger() {
  return quillow_server::log::logger("quillow_desktop::tray");
}

struct Tray {
  std::unique_ptr<platform::LaunchAtLogin> login;
  std::unique_ptr<Menu> menu;
  GtkWidget* login_item = nullptr;
  GtkWidget* hooks_item = nullptr;
  GtkWidget* update_item = nullptr;
  std::optional<quillow_server::watch::Watcher> watcher;
  AppIndicator* indicator = nullptr;
};

// Lives as long as the process.
Tray* tray = nullptr;

void on_activate(GtkMenuItem* item, gpointer data) {
  (void)item;
  tray->menu->on_menu_event(static_cast<const char*>(data));
}

// Sets a check mark without it counting as a click.
void set_mark(GtkWidget* item, bool checked) {
  window::run_on_main([item, checked] {
    g_signal_handlers_block_matched(item, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                    reinterpret_cast<gpointer>(on_activate), nullptr);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked);
    g_signal_handlers_unblock_matched(item, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                      reinterpret_cast<gpointer>(on_activate), nullptr);
  });
}

std::expected<std::filesystem::path, std::string> write_icon_in(
    std::span<const unsigned char> icon, const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", folder.string(), ec.message()));
  const auto path = folder / "velquin-tray.png";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(icon.data()), static_cast<std::streamsize>(icon.size()));
  out.close();
  if (!out) return std::unexpected(fmt::format("{}: cannot write the icon", path.string()));
  return path;
}

// The indicator hands the panel a file name, so the icon stored in the
// program is written out: in the first of `folders` where that works.
std::expected<std::filesystem::path, std::string> write_icon(
    std::span<const unsigned char> icon, std::span<const std::filesystem::path> folders) {
  std::string why;
  for (const auto& folder : folders) {
    auto written = write_icon_in(icon, folder);
    if (written) return written;
    why += (why.empty() ? "" : "; ") + written.error();
  }
  return std::unexpected(why.empty() ? std::string("no folder to write it in") : why);
}

// Whether a status notifier watcher (the panel's side of the menu-bar item)
// is on the session bus. Asked of the bus rather than of the indicator: the
// indicator's own registration is asynchronous and, now and then, never
// completes although a watcher is there.
bool watcher_runs() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  g_object_unref(bus);
  if (!answer) return false;
  gboolean owned = FALSE;
  g_variant_get(answer, "(b)", &owned);
  g_variant_unref(answer);
  return owned;
}

// Whether an X system tray (the place the indicator's fallback icon goes
// when no status notifier host is there) runs on the display's screen.
bool system_tray_runs() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const auto name = fmt::format("_NET_SYSTEM_TRAY_S{}", DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False)) != None;
}

}  // namespace

std::expected<void, std::string> create(quillow_server::claude_code_hooks::ClaudeCodeHooks hooks,
                                        std::unique_ptr<platform::LaunchAtLogin> login,
                                        Actions actions, std::span<const unsigned char> icon,
                                        std::span<const std::filesystem::path> icon_folders) {
  tray = new Tray{};
  tray->login = std::move(login);
  GtkWidget* gtk_menu = gtk_menu_new();
  Marks marks{
      [](bool on) { set_mark(tray->login_item, on); },
      [](bool on) { set_mark(tray->hooks_item, on); },
  };
  tray->menu = std::make_unique<Menu>(*tray->login, std::move(hooks), marks, std::move(actions));

  for (const auto& entry : entries()) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
      case Entry::Kind::separator:
        item = gtk_separator_menu_item_new();
        break;
      case Entry::Kind::check:
        item = gtk_check_menu_item_new_with_label(entry.text.c_str());
        break;
      case Entry::Kind::item:
        item = gtk_menu_item_new_with_label(entry.text.c_str());
        break;
    }
    if (!item) return std::unexpected(fmt::format("menu item {} not made", entry.id));
    if (entry.kind != Entry::Kind::separator) {
      // The id text lives as long as the process, like the menu.
      g_signal_connect(item, "activate", G_CALLBACK(on_activate), g_strdup(entry.id.c_str()));
    }
    if (entry.id == "login") tray->login_item = item;
    if (entry.id == "hooks") tray->hooks_item = item;
    if (entry.id == "update") tray->update_item = item;
    gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), item);
  }
  gtk_widget_show_all(gtk_menu);
  set_mark(tray->login_item, tray->menu->login_checked());
  set_mark(tray->hooks_item, tray->menu->hooks_checked());

  auto watcher = tray->menu->hooks().watch([] { tray->menu->refresh_hooks_check(); });
  if (watcher)
    tray->watcher.emplace(std::move(*watcher));
  else
    logger()->warn("Claude Code settings not watched: {}", watcher.error().display());

  // A desktop whose folders cannot be written still shows the sessions: only
  // the menu-bar item is missing then, and closing the last window quits.
  const auto icon_path = write_icon(icon, icon_folders);
  if (!icon_path) {
    logger()->warn(
        "no menu-bar item: its icon cannot be written ({}); closing the last window quits",
        icon_path.error());
    return {};
  }
  tray->indicator =
      app_indicator_new("main", icon_path->c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!tray->indicator) return std::unexpected(std::string("the menu-bar item cannot be made"));
  app_indicator_set_title(tray->indicator, std::string(main::product_name).c_str());
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_menu(tray->indicator, GTK_MENU(gtk_menu));
  return {};
}

bool item_shown() {
  if (!tray || !tray->indicator) return false;
  gboolean connected = FALSE;
  g_object_get(tray->indicator, "connected", &connected, nullptr);
  return connected || watcher_runs() || system_tray_runs();
}

void set_update_text(std::string text) {
  window::run_on_main([text = std::move(text)] {
    if (tray && tray->update_item)
      gtk_menu_item_set_label(GTK_MENU_ITEM(tray->update_item), text.c_str());
  });
}

}  // namespace quillow_desktop::tray
