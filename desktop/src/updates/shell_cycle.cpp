/*
 * Builds the update cycle for the desktop shell. WindowShell adapts the cycle's Shell interface to
 * the window, tray, log and relaunch helpers. release_source decides, by build configuration,
 * where releases come from. Without a source, the returned cycle only reports that updates are not
 * configured. With one, a process-lifetime Updater and clock go to a Cycle together with the
 * running version, the launch arguments and the executable path.
 */
#include "updates/shell_cycle.hpp"

#include <cstdlib>
#include <future>

#include "context.hpp"
#include "log/log.hpp"
#include "tray.hpp"
#include "updates/manifest.hpp"
#include "updates/relaunch.hpp"
#include "updates/updater.hpp"
#include "updates/updates.hpp"
#include "window.hpp"

namespace quillow_desktop::updates {

namespace {

class WindowShell final : public Shell {
 public:
  std::expected<void, std::string> dispatch(std::function<void()> task) override {
    // This only queues the task for the main thread, so dispatch never reports a failure.
    window::run_on_main(std::move(task));
    return {};
  }
  bool any_window() override {
    // The calling thread blocks until the main thread has run the lambda; the reference capture
    // stays valid because this frame waits on the future.
    std::promise<bool> answer;
    auto future = answer.get_future();
    window::run_on_main([&answer] { answer.set_value(!window::labels().empty()); });
    return future.get();
  }
  bool is_only_window(std::string_view label) override { return window::is_only_window(label); }
  std::expected<void, std::string> emit_to_pages(std::string_view event,
                                                 std::string_view payload_json) override {
    window::emit_to_pages(std::string(event), std::string(payload_json));
    return {};
  }
  void set_item_text(std::string text) override { tray::set_update_text(std::move(text)); }
  void close_windows(std::function<void()> then, std::chrono::milliseconds no_sooner) override {
    window::close_all(std::move(then), no_sooner);
  }
  // Flushes the log so nothing buffered is lost at exec, then frees the single-instance socket and
  // marks descriptors close-on-exec before exec is called.
  void release_for_restart() override {
    quillow_server::log::flush();
    release_single_instance(main::single_instance_socket());
    close_descriptors_on_exec();
  }
  std::string exec(const std::filesystem::path& program,
                   const std::vector<std::string>& args) override {
    return exec_program(program, args);
  }
};

struct ReleaseSource {
  std::string endpoint;
  std::string public_key;
  std::optional<std::filesystem::path> extra_authority;
};

#if defined(VELQUIN_UPDATE_TEST_HOOK)
// The shell built for the update tests only: the release host of the test
// run comes from its environment.
std::optional<ReleaseSource> release_source() {
  const char* endpoint = std::getenv("VELQUIN_TEST_UPDATE_ENDPOINT");
  const char* key = std::getenv("VELQUIN_TEST_UPDATE_PUBKEY");
  const char* authority = std::getenv("VELQUIN_TEST_UPDATE_AUTHORITY");
  // Both the endpoint and the key variables must be set; the authority variable is optional.
  if (!endpoint || !key) return std::nullopt;
  return ReleaseSource{endpoint, key,
                       authority ? std::optional<std::filesystem::path>(authority) : std::nullopt};
}
#elif defined(VELQUIN_UPDATE_ENDPOINT) && defined(VELQUIN_UPDATE_PUBKEY)
std::optional<ReleaseSource> release_source() {
  // Endpoint and key come from build-time macros, and this configuration never uses an extra
  // authority.
  return ReleaseSource{VELQUIN_UPDATE_ENDPOINT, VELQUIN_UPDATE_PUBKEY, std::nullopt};
}
#else
std::optional<ReleaseSource> release_source() {
  return std::nullopt;
}
#endif

}  // namespace

std::unique_ptr<main::UpdateCycle> make_shell_cycle(std::vector<std::string> launch_args) {
  auto source = release_source();
  if (!source)
    return main::updates_not_configured(
        [](std::string text) { tray::set_update_text(std::move(text)); });
  // They live as long as the process, like the cycle that uses them.
  static auto* shell = new WindowShell;
  // These statics are created on the first call only, so a later call would reuse the first
  // Updater whatever its source.
  static auto* clock = new SteadyClock;
  // The same path is both the file the Updater overwrites and the program the cycle execs on
  // restart.
  const auto executable = running_executable();
  static auto* updater = new Updater(UpdaterConfig{
      std::move(source->endpoint),
      std::move(source->public_key),
      std::string(main::version),
      executable,
      std::string(this_platform()),
      std::move(source->extra_authority),
  });
  return std::make_unique<Cycle>(
      *shell, *updater, *clock,
      CycleSettings{std::string(main::version), std::move(launch_args), executable});
}

}  // namespace quillow_desktop::updates
