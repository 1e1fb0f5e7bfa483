/*
 * Runs the update cycle. A background loop checks periodically, and menu clicks start extra checks
 * on their own threads. A found update either triggers a hidden restart at once or is offered to
 * the pages and the menu until the user restarts or closes the last window. mutex_ guards
 * installed_, checks_, loop_ and started_, while the installer itself runs outside it. Every
 * restart goes through the shell's dispatch, and windows are closed before exec.
 */
#include "updates/updates.hpp"

#include <fmt/format.h>

#include "json/writer.hpp"
#include "log/log.hpp"
#include "updates/relaunch.hpp"

namespace quillow_desktop::updates {

namespace {

auto logger() {
  return quillow_server::log::logger("quillow_desktop::updates");
}

}  // namespace

std::string up_to_date_text(std::string_view version) {
  return fmt::format("Up to Date ({})", version);
}

std::string restart_text(std::string_view version) {
  return fmt::format("Restart to Update ({})", version);
}

Cycle::Cycle(Shell& shell, Installer& installer, Clock& clock, CycleSettings settings)
    : shell_(shell), installer_(installer), clock_(clock), settings_(std::move(settings)) {}

Cycle::~Cycle() {
  wake_.stop();
  // Threads are moved out under the lock and joined after it is released, because check threads
  // take mutex_ themselves through installed() and record_installed().
  std::vector<std::thread> threads;
  {
    const std::lock_guard lock(mutex_);
    for (auto& check : checks_)
      threads.push_back(std::move(check.thread));
    if (loop_.joinable()) threads.push_back(std::move(loop_));
  }
  for (auto& thread : threads)
    thread.join();
}

void Cycle::start() {
  const std::lock_guard lock(mutex_);
  // A second call is a no-op, so there is only ever one loop thread.
  if (started_) return;
  started_ = true;
  loop_ = std::thread([this] { check_loop(); });
}

void Cycle::check_loop() {
  // The first tick is due at once; after every check the next one falls a
  // full period after that check ended, so a long download or a sleeping
  // machine never causes a burst of checks.
  Instant next_tick = clock_.now();
  std::optional<Instant> last_check;
  for (;;) {
    const auto waited = wake_.wait(next_tick, clock_);
    if (waited == Wake::Waited::stopped) return;
    // A wake that comes within wake_rest of the last check is ignored, and the loop waits again
    // for the same tick.
    if (waited == Wake::Waited::woken && last_check && clock_.now() - *last_check < wake_rest)
      continue;
    check_once();
    last_check = clock_.now();
    next_tick = *last_check + check_period;
  }
}

void Cycle::check_once() {
  // Once an update is installed, no further check runs, so no second download happens.
  if (installed()) return;
  auto result = installer_.install_update();
  if (!result) {
    logger()->warn("update not installed: {}", result.error());
  } else if (!*result) {
    shell_.set_item_text(up_to_date_text(settings_.running_version));
  } else {
    mark_installed(std::move(**result));
  }
}

void Cycle::mark_installed(std::string version) {
  // With no window open there is no one to ask, so the process restarts at once without showing a
  // window.
  if (!shell_.any_window()) {
    restart(false);
    return;
  }
  shell_.set_item_text(restart_text(version));
  record_installed(std::move(version));
  offer_restart();
}

void Cycle::record_installed(std::string version) {
  const std::lock_guard lock(mutex_);
  // If two checks both finish with an update, only the first version is kept.
  if (!installed_) installed_ = std::move(version);
}

std::optional<std::string> Cycle::installed() const {
  const std::lock_guard lock(mutex_);
  return installed_;
}

void Cycle::offer_restart() {
  const auto version = installed();
  if (!version) return;
  std::string payload;
  quillow_server::json::write_string(payload, *version);
  if (auto sent = shell_.emit_to_pages("update-installed", payload); !sent)
    logger()->warn("update prompt not sent: {}", sent.error());
}

void Cycle::on_update_clicked() {
  if (installed()) {
    // The restarted program shows a window only if one is open now.
    restart(shell_.any_window());
    return;
  }
  const std::lock_guard lock(mutex_);
  // Finished menu checks are joined and dropped first, so checks_ keeps only threads that are
  // still running or not yet done.
  std::erase_if(checks_, [](MenuCheck& check) {
    if (!check.done->load()) return false;
    check.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  checks_.push_back({std::thread([this, done] {
                       check_once();
                       done->store(true);
                     }),
                     done});
}

void Cycle::on_close_requested(std::string_view label) {
  if (!installed()) return;
  // Only closing the last window while an update is installed triggers a restart; it is hidden and
  // comes no sooner than close_to_restart.
  if (shell_.is_only_window(label)) schedule_relaunch(false, close_to_restart);
}

void Cycle::restart(bool show_window) {
  schedule_relaunch(show_window, {});
}

void Cycle::schedule_relaunch(bool show_window, std::chrono::milliseconds no_sooner) {
  auto scheduled =
      shell_.dispatch([this, show_window, no_sooner] { relaunch(show_window, no_sooner); });
  if (!scheduled) logger()->error("restart not scheduled: {}", scheduled.error());
}

void Cycle::relaunch(bool show_window, std::chrono::milliseconds no_sooner) {
  // A page keeps what it has not saved yet as it leaves; exec before that
  // would end it with the process.
  shell_.close_windows(
      [this, show_window] {
        // This runs only once close_windows calls it back; if exec returns, only its error is
        // logged.
        const auto args = relaunch_arguments(settings_.launch_args, show_window);
        shell_.release_for_restart();
        const auto failed = shell_.exec(settings_.executable, args);
        logger()->error("restart failed: {}", failed);
      },
      no_sooner);
}

}  // namespace quillow_desktop::updates
