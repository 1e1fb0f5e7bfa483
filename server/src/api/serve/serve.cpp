/*
 * Turns the process environment into a configuration, opens the loopback listener, runs the I/O
 * threads and pools, and builds and starts every server object. A caller reads a Config with
 * from_env or from, makes a Runtime, binds a listener on its io_context, then spawns serve there.
 * serve reads the port actually bound and starts the transcript follower and the watchers. It then
 * opens the data-folder stores, assembles the app and its routes, and hands the listener to the
 * HTTP server. Every start-up failure leaves as a ServeError before the first connection.
 */
#include "serve/serve.hpp"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "app_state/state.hpp"
#include "artifact_history/store.hpp"
#include "changes/changes.hpp"
#include "claude_desktop/claude_desktop.hpp"
#include "claude_desktop/paths.hpp"
#include "files/files.hpp"
#include "fs/beneath.hpp"
#include "fs/io_error.hpp"
#include "http/pool.hpp"
#include "http/server.hpp"
#include "log/log.hpp"
#include "message_search/store.hpp"
#include "routes/table.hpp"
#include "tasks/session_starts.hpp"
#include "text/utf8.hpp"
#include "transcripts/follow.hpp"
#include "transcripts/tail.hpp"

namespace quillow_server {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Keeps the stored errno-style code in the generic category, so it compares equal to std::errc
// values.
ServeError io_error(const json_store::IoError& e) {
  return ServeError{std::error_code(e.code, std::generic_category()), e.message};
}

// The data folder must be a folder, or not be there yet (the first write
// makes it). Anything else ends the start with an error that names it: "Not a
// directory (os error 20)" alone does not say which path is at fault.
std::expected<void, ServeError> check_data_folder(const std::filesystem::path& folder) {
  // stat follows links, so a link to a folder passes. A regular file gives ENOTDIR, a missing path
  // passes, and any other failure (EACCES, say) keeps its own errno.
  struct stat st {};
  int code = 0;
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    code = ENOTDIR;
  } else if (errno == ENOENT) {
    return {};
  } else {
    code = errno;
  }
  return std::unexpected(io_error(fs::IoError::from_errno(code, fs::at_path(folder.native()))));
}

// A watcher failure has no code of its own, so it is reported as EIO with the watcher's text.
ServeError watch_error(const watch::WatchError& e) {
  return ServeError{std::make_error_code(std::errc::io_error), e.display()};
}

// A base directory variable of the XDG rules: only an absolute path counts.
std::optional<std::filesystem::path> xdg_dir(const Environment& env, std::string_view name) {
  auto value = env.variable(name);
  // XDG_CONFIG_HOME=config, being relative, gives none here, so ~/.config is used instead.
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> home_of_password_entry() {
  // sysconf gives -1 when there is no fixed limit, and 16384 bytes are used then. A failed lookup,
  // a missing entry or an empty home folder all give none.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

// Every session is listed from Claude Desktop's folder; without it the
// sessions list is empty and the window says only "Not Found", so the log says
// where the folder was looked for and how to name another.
void warn_when_claude_desktop_is_missing(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return;
  log::logger("quillow_server")
      ->warn(
          "Claude Desktop's folder {} does not exist, so no session is listed: start Claude "
          "Desktop once, or set QUILLOW_CLAUDE_DIR to the folder it uses",
          folder.string());
}

}  // namespace

Environment Environment::of_process() {
  return Environment{
      .variable = [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      },
      .home = []() -> std::optional<std::filesystem::path> {
        const char* home = std::getenv("HOME");
        if (home != nullptr && home[0] != '\0') return std::filesystem::path(home);
        return home_of_password_entry();
      },
  };
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  // One leading '+' is accepted; "+" alone is then empty and refused.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // The check runs after each digit, so the value stays at or below 655359 and cannot wrap.
    // "65536" fails on its last digit, while "0080" gives 80.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::expected<Config, std::string> Config::from_env(std::filesystem::path default_data_dir,
                                                    PortZero zero) {
  return from(Environment::of_process(), std::move(default_data_dir), zero);
}

std::expected<Config, std::string> Config::from(const Environment& env,
                                                std::filesystem::path default_data_dir,
                                                PortZero zero) {
  // The home folder is required even when every folder variable is set.
  const auto home = env.home();
  if (!home) return std::unexpected("no home folder");
  Config config;
  if (auto port = env.variable("QUILLOW_PORT"); port && text::utf8::is_valid(*port)) {
    auto parsed = parse_port(*port);
    // Under PortZero::refused, "0" and "+000" both parse to 0 and are refused. Under
    // system_chooses, 0 is stored and bind lets the system pick the port.
    if (!parsed || (*parsed == 0 && zero == PortZero::refused))
      return std::unexpected("QUILLOW_PORT is not a port: " + *port);
    config.port = *parsed;
  }
  // The fallback runs only when the variable is unset, so default_data_dir is moved from at most
  // once and the home-based paths are built only when needed.
  auto folder = [&](std::string_view name, auto fallback) -> std::filesystem::path {
    if (auto value = env.variable(name)) return std::filesystem::path(*value);
    return fallback();
  };
  config.data_dir = folder("QUILLOW_DATA", [&] { return std::move(default_data_dir); });
  config.claude_desktop_dir = folder("QUILLOW_CLAUDE_DIR", [&] {
    return xdg_dir(env, "XDG_CONFIG_HOME").value_or(*home / ".config") / "Claude";
  });
  config.projects_dir = folder("QUILLOW_PROJECTS_DIR", [&] { return *home / ".claude/projects"; });
  config.claude_config_dir = folder("CLAUDE_CONFIG_DIR", [&] { return *home / ".claude"; });
  return config;
}

std::expected<std::filesystem::path, std::string> default_data_dir(const Environment& env) {
  // XDG_DATA_HOME comes first, so a home lookup is needed only without it: XDG_DATA_HOME=/d gives
  // /d/local.quillow/data.
  if (auto data = xdg_dir(env, "XDG_DATA_HOME")) return *data / "local.quillow/data";
  const auto home = env.home();
  if (!home) return std::unexpected("no home folder");
  return *home / ".local/share/local.quillow/data";
}

unsigned io_threads() {
  return api::io_threads();
}

claude_code_hooks::ClaudeCodeHooks hooks_installer(const Config& config) {
  return claude_code_hooks::ClaudeCodeHooks::in_dir(config.claude_config_dir, config.port);
}

// work_ keeps io_.run from returning while nothing is queued. At least one thread is started, so
// Runtime(0) runs one.
Runtime::Runtime(unsigned threads) : work_(io_.get_executor()) {
  threads = std::max(threads, 1u);
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i)
    threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
  stop();
}

void Runtime::stop() {
  // Dropping the guard and stopping the io_context lets each run() return, so the joins below end.
  // The pools are joined last, once the I/O threads are gone.
  work_.reset();
  io_.stop();
  for (auto& thread : threads_)
    thread.join();
  threads_.clear();
  pools_.join();
}

void upgrade_hooks(const claude_code_hooks::ClaudeCodeHooks& hooks) {
  if (auto upgraded = hooks.upgrade(); !upgraded) {
    log::logger("quillow_server")
        ->warn("Claude Code hooks not upgraded: {}", upgraded.error().message);
  }
}

std::expected<tcp::acceptor, ServeError> bind(const asio::any_io_executor& executor,
                                              std::uint16_t port) {
  boost::system::error_code resolved;
  const auto address = asio::ip::make_address("127.0.0.1", resolved);
  if (resolved) {
    return std::unexpected(ServeError{std::make_error_code(std::errc::invalid_argument),
                                      "could not resolve to any address"});
  }
  tcp::acceptor acceptor(executor);
  const tcp::endpoint endpoint(address, port);
  // Shared by open, set_option, bind and listen in turn. The chain stops at the first step that
  // sets it, and that error is what a failed bind returns.
  boost::system::error_code failed;
  // The address may be reused at once: an update restarts the process on the
  // same port while the old connections linger in TIME_WAIT.
  if (!acceptor.open(endpoint.protocol(), failed) &&
      !acceptor.set_option(tcp::acceptor::reuse_address(true), failed) &&
      !acceptor.bind(endpoint, failed) &&
      !acceptor.listen(asio::socket_base::max_listen_connections, failed)) {
    return acceptor;
  }
  return std::unexpected(ServeError{failed, failed.message()});
}

asio::awaitable<std::expected<void, ServeError>> serve(Runtime& runtime, Config config,
                                                       tcp::acceptor listener,
                                                       std::function<void()> started) {
  // No temporary inside the co_await: GCC 12 would destroy it twice.
  auto automation = claude_app::system_desktop();
  co_return co_await serve(runtime, std::move(config), std::move(listener), std::move(automation),
                           std::move(started));
}

asio::awaitable<std::expected<void, ServeError>> serve(Runtime& runtime, Config config,
                                                       tcp::acceptor listener,
                                                       claude_app::Desktop automation,
                                                       std::function<void()> started) {
  // The port actually bound (Config::port may be 0) names the hook URL.
  boost::system::error_code unreadable;
  const tcp::endpoint local = listener.local_endpoint(unreadable);
  if (unreadable) co_return std::unexpected(ServeError{unreadable, unreadable.message()});
  const std::uint16_t port = local.port();

  changes::Changes changes("changed");
  warn_when_claude_desktop_is_missing(config.claude_desktop_dir);
  claude_desktop::ClaudeDesktop desktop(
      claude_desktop::paths::DesktopPaths::under(config.claude_desktop_dir));
  // Both indexes go to the tail as its line indexes, and the app keeps the same objects.
  auto artifacts = std::make_shared<artifact_history::store::ArtifactHistory>();
  auto messages = std::make_shared<message_search::store::MessageIndex>();
  auto tail = std::make_shared<transcripts::tail::Tail>(
      config.projects_dir,
      std::vector<std::shared_ptr<transcripts::tail::LinesIndex>>{artifacts, messages});
  // Built with the bound port, not config.port, unlike hooks_installer.
  auto hooks = claude_code_hooks::ClaudeCodeHooks::in_dir(config.claude_config_dir, port);
  upgrade_hooks(hooks);

  const auto executor = co_await asio::this_coro::executor;
  // Detached, so nothing waits for the follower; it is given the blocking pool's executor and
  // notifies changes.
  asio::co_spawn(executor,
                 transcripts::follow::follow(
                     config.projects_dir, tail, [changes] { changes.notify(); },
                     runtime.pools().blocking.executor()),
                 asio::detached);

  auto desktop_watchers = desktop.watch([changes] { changes.notify(); });
  // A watcher that cannot start ends start-up before the data folder is touched.
  if (!desktop_watchers) co_return std::unexpected(watch_error(desktop_watchers.error()));
  auto settings_watcher = hooks.watch([changes] { changes.notify(); });
  if (!settings_watcher) co_return std::unexpected(watch_error(settings_watcher.error()));

  // Nothing below the data folder is reached through a link planted there.
  fs::confine(config.data_dir);
  // A data folder that is not a folder ends start-up here, before either store opens a file in it.
  if (auto folder = check_data_folder(config.data_dir); !folder)
    co_return std::unexpected(std::move(folder.error()));
  auto activity = activity::ActivityLog::open(config.data_dir / "activity.json");
  if (!activity) co_return std::unexpected(io_error(activity.error()));
  auto settings = settings::Settings::open(config.data_dir);
  if (!settings) co_return std::unexpected(io_error(settings.error()));

  api::state::AppHandle app = api::state::make_app(api::state::AppParts{
      .desktop = std::move(desktop),
      .automation = std::move(automation),
      .data_dir = config.data_dir,
      .activity = std::move(*activity),
      .settings = std::move(*settings),
      .claude_code_hooks = std::move(hooks),
      .artifacts = std::move(artifacts),
      .messages = std::move(messages),
      .tail = std::move(tail),
      .projects_dir = config.projects_dir,
      .changes = changes,
      .pools = runtime.pools(),
  });
  api::session_starts::follow_changes(app, executor);
  // An upload cut short by a kill leaves a temporary as large as the upload;
  // cleared now, not only once the next upload comes.
  asio::post(runtime.pools().blocking.executor(),
             [files = app->files] { files.remove_stale_temporaries(); });
  // Built over the finished app, which each handler has bound in.
  auto routes = api::router(app);

  api::ServerOptions options;
  if (config.served_user) options.served_user = *config.served_user;
  // Serving has no end of its own; the watchers above live while it runs.
  co_await api::serve(std::move(listener), std::move(routes), std::move(options),
                      std::move(started));
  co_return std::expected<void, ServeError>{};
}

}  // namespace quillow_server
