// velquin: the desktop application. Keeps to one instance per user, starts
// the server in this process (or uses the one that already answers), shows
// the web client in its windows and lives in the menu bar until "Quit".

#include <gtk/gtk.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "autostart.hpp"
#include "context.hpp"
#include "folders.hpp"
#include "lib.hpp"
#include "log/log.hpp"
#include "server.hpp"
#include "single_instance.hpp"
#include "tray.hpp"
#include "update_cycle.hpp"
#include "updates/shell_cycle.hpp"
#include "window.hpp"

namespace quillow_desktop::main {

namespace {

constexpr std::size_t context_stack = 8 * 1024 * 1024;

[[noreturn]] void end_process(int status) {
  quillow_server::log::flush();
  std::fflush(stdout);
  std::fflush(stderr);
  // Server threads keep running to the end; nothing is torn down in order.
  ::_exit(status);
}

[[noreturn]] void fatal(const std::string& text) {
  std::cerr << text << std::endl;
  end_process(101);
}

// Warn and above, to standard output and the log folder's file.
void start_logging(const std::optional<platform::Folders>& folders) {
  std::vector<spdlog::sink_ptr> sinks;
  sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  if (folders) {
    std::error_code ec;
    std::filesystem::create_directories(folders->logs, ec);
    if (!ec) {
      try {
        sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(
            (folders->logs / "velquin.log").string()));
      } catch (const std::exception&) {
        // Logging to standard output still works.
      }
    }
  }
  for (auto& sink : sinks)
    sink->set_level(spdlog::level::warn);
  quillow_server::log::set_sinks(std::move(sinks));
}

Context build_context() {
  struct Job {
    std::optional<Context> context;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        static_cast<Job*>(data)->context = make_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::cerr << "the generated context failed during creation" << std::endl;
    end_process(101);
  }
  return *job.context;
}

struct App {
  Context context;
  std::vector<std::string> args;
  quillow_server::Environment env;
  std::optional<platform::Folders> folders;
  std::unique_ptr<UpdateCycle> updates;
};

std::expected<void, std::string> setup(App& app) {
  if (!app.folders) return std::unexpected(std::string("no home folder"));
  const auto& folders = *app.folders;
  auto config = quillow_server::Config::from(app.env, folders.app_data / "data");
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
  });

  const bool hidden = std::ranges::find(app.args, "--hidden") != app.args.end();
  if (!hidden) window::prepare_main();
  auto hooks = quillow_server::claude_code_hooks::ClaudeCodeHooks::in_dir(config->claude_config_dir,
                                                                          config->port);
  auto* updates = app.updates.get();
  tray::Actions actions{
      [] { window::show_main(); },
      [updates] { updates->on_update_clicked(); },
      [] { end_process(0); },
  };
  auto created = tray::create(
      std::move(hooks),
      std::make_unique<platform::XdgAutostart>(folders.autostart, platform::this_program()),
      std::move(actions), app.context.tray_icon, folders.cache / "icons");
  if (!created) return std::unexpected(created.error());

  server::start(std::move(*config), hidden, *updates);
  return {};
}

int run(int argc, char** argv) {
  App app;
  app.args.assign(argv, argv + argc);
  app.env = quillow_server::Environment::of_process();
  if (auto folders = platform::Folders::of(app.env)) app.folders = std::move(*folders);
  start_logging(app.folders);

  app.context = build_context();

  // Before any display is opened: a second launch hands over and ends here.
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  auto guard = platform::SingleInstance::acquire(single_instance_socket(), app.args, cwd.string());
  if (guard.outcome() == platform::SingleInstance::Outcome::handed_over) end_process(0);

  if (!gtk_init_check(&argc, &argv)) fatal("the app starts: cannot open the display");

  app.updates = updates::make_shell_cycle(app.args);
  if (auto done = setup(app); !done) fatal(fmt::format("Failed to setup app: {}", done.error()));

  guard.serve([](std::vector<std::string>, std::string) { window::show_main(); });
  // Closing the last window never ends the loop: only "Quit" does.
  gtk_main();
  end_process(0);
}

}  // namespace

}  // namespace quillow_desktop::main

int main(int argc, char** argv) {
  return quillow_desktop::main::run(argc, argv);
}
