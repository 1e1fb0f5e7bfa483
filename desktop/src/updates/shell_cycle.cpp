#include "updates/shell_cycle.hpp"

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

#if defined(VELQUIN_UPDATE_ENDPOINT) && defined(VELQUIN_UPDATE_PUBKEY)

class WindowShell final : public Shell {
 public:
  std::expected<void, std::string> dispatch(std::function<void()> task) override {
    window::run_on_main(std::move(task));
    return {};
  }
  bool any_window() override {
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

std::optional<std::filesystem::path> test_authority() {
#ifdef VELQUIN_UPDATE_TEST_AUTHORITY
  return std::filesystem::path(VELQUIN_UPDATE_TEST_AUTHORITY);
#else
  return std::nullopt;
#endif
}

#endif

}  // namespace

std::unique_ptr<main::UpdateCycle> make_shell_cycle(std::vector<std::string> launch_args) {
#if defined(VELQUIN_UPDATE_ENDPOINT) && defined(VELQUIN_UPDATE_PUBKEY)
  // They live as long as the process, like the cycle that uses them.
  static auto* shell = new WindowShell;
  static auto* clock = new SteadyClock;
  const auto executable = running_executable();
  static auto* updater = new Updater(UpdaterConfig{
      VELQUIN_UPDATE_ENDPOINT,
      VELQUIN_UPDATE_PUBKEY,
      std::string(main::version),
      executable,
      std::string(this_platform()),
      test_authority(),
  });
  return std::make_unique<Cycle>(
      *shell, *updater, *clock,
      CycleSettings{std::string(main::version), std::move(launch_args), executable});
#else
  (void)launch_args;
  return main::updates_not_configured(
      [](std::string text) { tray::set_update_text(std::move(text)); });
#endif
}

}  // namespace quillow_desktop::updates
