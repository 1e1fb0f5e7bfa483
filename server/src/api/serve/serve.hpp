#pragma once

// The server as a program sees it: its configuration, read once from the
// environment, the process's allocator setting, the threads it runs on, the
// listening socket, and `serve`, which builds every server object and answers
// HTTP on that socket for the life of the process; and the hooks installer the
// desktop shell's menu uses. The standalone executable and the desktop shell
// call these and nothing else.

#include "runtime/asio.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "claude_app/desktop.hpp"
#include "claude_code_hooks/claude_code_hooks.hpp"
#include "http/pool.hpp"
#include "routes/sessions.hpp"

namespace quillow_server {

// What the configuration reads from the process: its variables (raw bytes, as
// set; none when unset) and the user's home folder (none when it cannot be
// found). The process environment, or a table in tests.
struct Environment {
  std::function<std::optional<std::string>(std::string_view name)> variable;
  std::function<std::optional<std::filesystem::path>()> home;

  // The real one: getenv, and $HOME when set and not empty, else the home
  // folder of the user's password entry.
  static Environment of_process();
};

// What QUILLOW_PORT=0 means to a program. The standalone server lets the
// system choose a port and reports the one it bound; the desktop shell names
// its port in the window's origin, in Claude Code's hook entries and in the
// start probe, so 0 there would name a port nothing listens on.
enum class PortZero { system_chooses, refused };

struct Config {
  static constexpr std::uint16_t default_port = 4317;

  // The server's own store files: QUILLOW_DATA, else the caller's default.
  std::filesystem::path data_dir;
  // Claude Desktop's folder: QUILLOW_CLAUDE_DIR, else $XDG_CONFIG_HOME/Claude
  // (~/.config/Claude when that variable is unset, empty or relative).
  std::filesystem::path claude_desktop_dir;
  // Claude Code's projects folder: QUILLOW_PROJECTS_DIR, else ~/.claude/projects.
  std::filesystem::path projects_dir;
  // Claude Code's configuration folder (its settings file): CLAUDE_CONFIG_DIR,
  // else ~/.claude.
  std::filesystem::path claude_config_dir;
  // QUILLOW_PORT, else 4317. 0 (where accepted) lets the system choose when
  // binding.
  std::uint16_t port = default_port;
  // For tests only, never read from the environment: the user served in
  // place of the one who runs the process (see api::ServerOptions).
  std::optional<uid_t> served_user = std::nullopt;

  // The configuration of this process. Fails with "no home folder" when the
  // home folder cannot be found (before any variable is read), or with
  // "QUILLOW_PORT is not a port: {value}" (also for a value of 0 when `zero`
  // is refused). Folder variables are used as set:
  // no "~" expansion, no existence check; set but empty gives an empty path.
  // A QUILLOW_PORT that is not UTF-8 counts as unset. Creates nothing.
  static std::expected<Config, std::string> from_env(std::filesystem::path default_data_dir,
                                                     PortZero zero = PortZero::system_chooses);
  // The same over any environment.
  static std::expected<Config, std::string> from(const Environment& env,
                                                 std::filesystem::path default_data_dir,
                                                 PortZero zero = PortZero::system_chooses);

  friend bool operator==(const Config&, const Config&) = default;
};

// The port a QUILLOW_PORT value names: an optional "+", then one or more ASCII
// digits and nothing else, at most 65535 (leading zeros allowed); none for
// anything else.
std::optional<std::uint16_t> parse_port(std::string_view text);

// The data folder of the standalone server and the desktop shell:
// $XDG_DATA_HOME/local.quillow/data, else ~/.local/share/local.quillow/data
// (an unset, empty or relative XDG_DATA_HOME counts as unset). Fails with "no
// home folder" when the home folder is needed and cannot be found.
std::expected<std::filesystem::path, std::string> default_data_dir(const Environment& env);

// A failure of `bind` or `serve`: a system error code and the text shown to
// the user ("The server stopped: {text}").
struct ServeError {
  std::error_code code;
  std::string text;
};

// Opens a TCP listener on 127.0.0.1 at `port` (0: a port the system chooses)
// on `executor`; only the loopback interface is ever bound. Tries every
// address "127.0.0.1" resolves to and gives the first listener that opens, or
// the last attempt's error. Blocks only on the system calls.
std::expected<boost::asio::ip::tcp::acceptor, ServeError> bind(
    const boost::asio::any_io_executor& executor, std::uint16_t port);

// Refreshes the application's hook entries in Claude Code's settings when an
// older form of them is there. A failure is only logged (warning "Claude Code
// hooks not upgraded: {}" under quillow_server); it never stops the server.
// Blocks on the settings file.
void upgrade_hooks(const claude_code_hooks::ClaudeCodeHooks& hooks);

// The installer of the application's hooks in Claude Code's settings file
// under the configuration's Claude Code folder, naming the configured port:
// the one the desktop shell's menu switches and watches. (`serve` builds its
// own, naming the port it actually bound.)
claude_code_hooks::ClaudeCodeHooks hooks_installer(const Config& config);

// The header, and its value, that the answer to GET /api/sessions carries
// when a server of this system gives it: how the desktop shell's start-up
// probe tells this system's server from any other program on the port.
inline constexpr std::string_view server_header = api::routes::server_header;
inline constexpr std::string_view server_header_value = api::routes::server_header_value;

// How many threads to run the io_context that `serve` serves on: half the
// cores, at least two (api::io_threads says why).
unsigned io_threads();

// The threads one server runs on: the io_context that accepts and serves its
// connections, run by its I/O threads, and the pools its blocking bodies and
// sessions payloads run on (api/pool.hpp). The program's main (or a test)
// makes it, hands it to `serve` and keeps it while serving; each server has
// its own, so two servers in one process share no thread.
class Runtime {
 public:
  // Starts `threads` I/O threads (at least one) and the pools. The io_context
  // runs until `stop`, whether or not anything waits on it.
  explicit Runtime(unsigned threads = io_threads());
  // Stops (see stop), then destroys whatever still waits on the io_context.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }
  api::Pools& pools() { return pools_; }

  // Stops the io_context and joins its threads, then lets the pools finish
  // the jobs already queued and joins theirs: when it returns, none of the
  // runtime's threads is left. What still waits on the io_context stays
  // there, never run. Later calls return at once. Never from one of the
  // runtime's own threads.
  void stop();

 private:
  // Declared first: the io_context's waiting work (which may hold the server's
  // objects) is destroyed before the pools the server names.
  api::Pools pools_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// Builds every server object, in a fixed order, and serves HTTP on
// `listener` with no end: the coroutine completes only with the error of a
// start-up step (the listener's address, a watcher that cannot start, an
// unreadable or invalid "activity.json" or "settings.json"), or if serving
// ever ends. Bind the listener on `runtime`'s io_context and spawn this there;
// connections are served there, handler bodies that touch files or locks on
// the runtime's blocking pool. `started`, when given, is called once every
// start-up step has succeeded and the server's own limits are in force (the
// descriptor limit raised, the number of connections fixed), just before the
// first connection is accepted: a caller says "serving" only when it is true
// in every respect. Only connections of the user who runs the process (or of
// `config.served_user`) are served.
boost::asio::awaitable<std::expected<void, ServeError>> serve(
    Runtime& runtime, Config config, boost::asio::ip::tcp::acceptor listener,
    std::function<void()> started = {});
// The same, driving Claude Desktop through `automation` (a scripted one in
// end-to-end tests) instead of this platform's.
boost::asio::awaitable<std::expected<void, ServeError>> serve(
    Runtime& runtime, Config config, boost::asio::ip::tcp::acceptor listener,
    claude_app::Desktop automation, std::function<void()> started = {});

}  // namespace quillow_server
