#pragma once

// The update cycle: checks for a newer release at start, every 600 seconds
// and when a window gains focus, installs it at once, and then restarts into
// it: at once and without a window when none is open, else when the user
// accepts the pages' offer, chooses the menu's update item or closes the last
// window.
//
// Threads: the loop runs on a thread of its own and menu checks on threads
// they start; the shell calls the rest from its main thread. The toolkit is
// reached only through `Shell`, so the cycle runs without a display.

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "update_cycle.hpp"
#include "updates/clock.hpp"
#include "updates/updater.hpp"

namespace quillow_desktop::updates {

inline constexpr std::chrono::seconds check_period{600};
// A focus this soon after the loop's last check starts no check.
inline constexpr std::chrono::seconds wake_rest{60};
// The restart that closing the last window begins runs no sooner than this
// after the close: a user who asks for the window again right away ("Show
// Sessions", a later launch) gets it, and the restart is called off, rather
// than the process going away under the request and the new program starting
// without a window.
inline constexpr std::chrono::milliseconds close_to_restart{2000};

// The menu item's texts after a check.
std::string up_to_date_text(std::string_view version);  // "Up to Date ({})"
std::string restart_text(std::string_view version);     // "Restart to Update ({})"

// What the cycle needs of the shell.
class Shell {
 public:
  virtual ~Shell() = default;
  // Any thread: hands `task` to the main thread without waiting for it.
  virtual std::expected<void, std::string> dispatch(std::function<void()> task) = 0;
  // Any thread: whether any window exists (shown or hidden).
  virtual bool any_window() = 0;
  // Main thread: whether every open window has this label.
  virtual bool is_only_window(std::string_view label) = 0;
  // Any thread: sends `event` with its JSON payload to every page.
  virtual std::expected<void, std::string> emit_to_pages(std::string_view event,
                                                         std::string_view payload_json) = 0;
  // Any thread: the menu's update item shows `text` (failures are ignored).
  virtual void set_item_text(std::string text) = 0;
  // Main thread: closes every window as quitting does (each page leaves
  // first, so what it keeps as it goes is written out) and calls `then` on
  // the main thread once the windows there now are gone (each page within
  // its limit) and `no_sooner` has passed. Does not wait for windows when
  // none exists; `then` still runs later on the main loop, never inside this
  // call. When the user asks for a window meanwhile, or a quit comes, `then`
  // never runs: the restart is called off.
  virtual void close_windows(std::function<void()> then, std::chrono::milliseconds no_sooner) = 0;
  // Main thread, right before exec: flushes the logs and makes sure the
  // single-instance socket and the server's listener are closed before the
  // new program runs.
  virtual void release_for_restart() = 0;
  // Main thread: replaces this process by `program` with `args`; returns
  // only when that fails, with the reason.
  virtual std::string exec(const std::filesystem::path& program,
                           const std::vector<std::string>& args) = 0;
};

struct CycleSettings {
  std::string running_version;
  std::vector<std::string> launch_args;  // as the process got them
  std::filesystem::path executable;      // what a restart starts
};

// The shared state and every operation of the cycle. `shell`, `installer`
// and `clock` must outlive it. Destroying it stops the loop and waits for
// running checks (the shell never does; tests do).
class Cycle final : public main::UpdateCycle {
 public:
  Cycle(Shell& shell, Installer& installer, Clock& clock, CycleSettings settings);
  ~Cycle() override;
  Cycle(const Cycle&) = delete;
  Cycle& operator=(const Cycle&) = delete;

  // Once: starts the loop on its thread (later calls do nothing).
  void start() override;
  // A window gained focus.
  void wake() override { wake_.signal(); }
  // Main thread, as a window closes: after an install, closing the only
  // window restarts hidden, `close_to_restart` after the close at the
  // soonest.
  void on_close_requested(std::string_view label) override;
  // Main thread: the menu's update item. Before an install it starts a check
  // (which does not count as the loop's); after one it restarts, showing a
  // window when one exists.
  void on_update_clicked() override;
  // A page asked whether an update is installed.
  void on_offer_wanted() override { offer_restart(); }
  // Schedules `relaunch` on the main thread; logs "restart not scheduled: {}"
  // when the shell refuses.
  void restart(bool show_window) override;

  // One check: nothing once installed; else "Up to Date (..)" when nothing
  // is newer, mark_installed when a release was installed, the warning
  // "update not installed: {}" on an error (text unchanged).
  void check_once();
  // A window exists: "Restart to Update (..)", the version kept (the first
  // one stays) and offered to the pages. No window: restart hidden at once.
  void mark_installed(std::string version);
  // Sends "update-installed" with the installed version to every page;
  // nothing before an install. A failed send warns "update prompt not sent: {}".
  void offer_restart();
  // Main thread: closes every window and, once their pages have left and
  // `no_sooner` has passed, restarts into the installed program. A failed
  // exec is logged and leaves the windows closed; a window the user asks for
  // meanwhile, or a quit, calls the restart off (the update stays
  // installed).
  void relaunch(bool show_window, std::chrono::milliseconds no_sooner = {});

  std::optional<std::string> installed() const;

 private:
  void check_loop();
  void record_installed(std::string version);
  void schedule_relaunch(bool show_window, std::chrono::milliseconds no_sooner);

  Shell& shell_;
  Installer& installer_;
  Clock& clock_;
  const CycleSettings settings_;
  Wake wake_;

  mutable std::mutex mutex_;
  std::optional<std::string> installed_;  // set once
  bool started_ = false;
  std::thread loop_;
  // Menu checks; finished ones are joined when the next one starts.
  struct MenuCheck {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<MenuCheck> checks_;
};

}  // namespace quillow_desktop::updates
