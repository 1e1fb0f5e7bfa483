// velquin: the desktop application. Keeps to one instance per user, starts
// the server in this process (or uses the one that already answers), shows
// the web client in its windows and lives in the menu bar until "Quit".
//
// Exit statuses, all of them:
//   0    "Quit" in the menu, SIGTERM, SIGINT or SIGHUP (each quits as "Quit"
//        does), closing the last window when no menu-bar item can be shown,
//        or a second launch that handed its arguments to the running
//        instance;
//   1    the connection to the display was lost (the X server ended or
//        closed it): logged ("the connection to the display … was lost")
//        with what this status means. The pages cannot be asked to leave
//        then: what they keep is what they had stored before;
//   101  start-up failed: the display cannot be opened ("the app starts: …")
//        or setup failed ("Failed to setup app: …"); the text goes to
//        standard error.
// An update restart replaces the process and has no status of its own.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <fmt/format.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "autostart.hpp"
#include "context.hpp"
#include "display.hpp"
#include "folders.hpp"
#include "log/log.hpp"
#include "logging.hpp"
#include "serve/end_process.hpp"
#include "serve/serve.hpp"
#include "server.hpp"
#include "single_instance.hpp"
#include "tray.hpp"
#include "update_cycle.hpp"
#include "updates/shell_cycle.hpp"
#include "window.hpp"

namespace quillow_desktop::main {

namespace {

constexpr int exit_done = 0;
constexpr int exit_display_lost = 1;
constexpr int exit_start_failed = 101;

[[noreturn]] void end_process(int status) {
  quillow_server::end_process(status);
}

auto logger() {
  return quillow_server::log::logger("quillow_desktop::main");
}

// Ends the process once every window's page has left: what a page keeps in
// storage as it leaves is then with the web engine's storage process, which
// writes it out as this process ends. An update restart waiting meanwhile
// never runs: the user asked for the app to end, not for the new program
// (the next start runs it).
void quit() {
  window::close_all_to_end([] { end_process(exit_done); });
}

// The end of the user's session (SIGTERM, SIGHUP) or an interrupt quits as
// "Quit" does; on the main loop, where the windows are.
void quit_on_signals() {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(
        signal,
        [](gpointer) -> gboolean {
          quit();
          return G_SOURCE_CONTINUE;
        },
        nullptr);
}

// Main thread: the user asks for the sessions (a later launch, "Show
// Sessions", the error page reloaded). A quit or an update restart still
// waiting for pages to leave is called off first: the window that opens
// stays, and the process with it.
void sessions_asked_for() {
  if (window::call_off_close_all())
    logger()->warn(
        "the sessions were asked for while the app was quitting or restarting: it runs on");
  server::sessions_wanted();
}

[[noreturn]] void start_failed(const std::string& text) {
  std::cerr << text << std::endl;
  end_process(exit_start_failed);
}

struct App {
  Context context;
  std::vector<std::string> args;
  quillow_server::Environment env;
  std::optional<platform::Folders> folders;
  std::unique_ptr<UpdateCycle> updates;
  // The server's threads, made once the display has opened. Never stopped:
  // the process ends with them running (end_process).
  std::unique_ptr<quillow_server::Runtime> runtime;
};

std::expected<void, std::string> setup(App& app) {
  if (!app.folders) return std::unexpected(std::string("no home folder"));
  const auto& folders = *app.folders;
  auto config = quillow_server::Config::from(app.env, folders.app_data / "data",
                                             quillow_server::PortZero::refused);
  if (!config) return std::unexpected(config.error());
  const auto origin = fmt::format("http://127.0.0.1:{}/", config->port);

  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  window::init(window::Settings{
      window::Origin{origin},
      folders.app_data / "webkit",
      folders.cache / "webkit",
      folders.logs,
      downloads ? std::filesystem::path(downloads) : folders.app_data.parent_path() / "Downloads",
      app.context.window_icon,
      app.updates.get(),
      [] {
        // Without a menu-bar item nothing would be left to show the window
        // again or to quit: the process would run on unseen.
        if (tray::item_shown()) return;
        logger()->warn(
            "the last window closed and no menu-bar item can be shown (no status notifier host "
            "or system tray runs): quitting");
        quit();
      },
      [] { sessions_asked_for(); },
  });

  const bool hidden = std::ranges::find(app.args, "--hidden") != app.args.end();
  if (!hidden) window::prepare_main();
  auto hooks = quillow_server::hooks_installer(*config);
  auto* updates = app.updates.get();
  tray::Actions actions{
      [] { sessions_asked_for(); },
      [updates] { updates->on_update_clicked(); },
      [] { quit(); },
  };
  std::vector<std::filesystem::path> icon_folders;
  if (folders.runtime) icon_folders.push_back(*folders.runtime);
  icon_folders.push_back(folders.cache / "icons");
  auto created = tray::create(
      std::move(hooks),
      std::make_unique<platform::XdgAutostart>(folders.autostart, platform::this_program()),
      std::move(actions), app.context.tray_icon, icon_folders);
  if (!created) return std::unexpected(created.error());

  server::start(*app.runtime, std::move(*config), hidden, *updates);
  return {};
}

int run(int argc, char** argv) {
  App app;
  app.args.assign(argv, argv + argc);
  app.env = quillow_server::Environment::of_process();
  if (auto folders = platform::Folders::of(app.env)) app.folders = std::move(*folders);
  logging::start(app.folders);

  app.context = make_context();

  // Before any display is opened: a second launch hands over and ends here.
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  auto guard = platform::SingleInstance::acquire(single_instance_socket(), app.args, cwd.string());
  if (guard.outcome() == platform::SingleInstance::Outcome::handed_over) end_process(exit_done);

  if (!gtk_init_check(&argc, &argv)) start_failed("the app starts: cannot open the display");
  display::end_when_lost(exit_display_lost);

  app.runtime = std::make_unique<quillow_server::Runtime>();
  app.updates = updates::make_shell_cycle(app.args);
  if (auto done = setup(app); !done)
    start_failed(fmt::format("Failed to setup app: {}", done.error()));

  // A later launch is answered once the main thread has taken it: when a quit
  // ends the process first, the launch goes unanswered and starts as the
  // instance itself, rather than both ending. A main thread that is held up
  // gets a few seconds, within the time the launch waits for its answer.
  guard.serve([](std::vector<std::string>, std::string) {
    auto taken = std::make_shared<std::promise<void>>();
    window::run_on_main([taken] {
      sessions_asked_for();
      taken->set_value();
    });
    taken->get_future().wait_for(std::chrono::seconds(3));
  });
  quit_on_signals();
  // Closing the last window never ends the loop: only a quit does ("Quit",
  // a signal, or the last window's close when no menu-bar item can be
  // shown).
  gtk_main();
  end_process(exit_done);
}

}  // namespace

}  // namespace quillow_desktop::main

int main(int argc, char** argv) {
  return quillow_desktop::main::run(argc, argv);
}
