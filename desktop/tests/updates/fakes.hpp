#pragma once

// Stand-ins for what the update cycle reaches outside itself: the shell
// (windows, menu item, pages, main thread, exec), the installer and the clock.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "updates/clock.hpp"
#include "updates/updater.hpp"
#include "updates/updates.hpp"

namespace quillow_desktop::updates::testing {

class FakeShell final : public Shell {
 public:
  struct Exec {
    std::filesystem::path program;
    std::vector<std::string> args;
  };
  struct Emit {
    std::string event;
    std::string payload;
  };

  // ---- What the test arranges.
  void open_window(const std::string& label) {
    const std::lock_guard lock(mutex_);
    windows_.insert(label);
  }
  void close_window(const std::string& label) {
    const std::lock_guard lock(mutex_);
    windows_.erase(label);
  }
  void refuse_dispatch(std::string why) { refuse_dispatch_ = std::move(why); }
  // The pages of the windows closed by `close_windows` have left: what
  // waited for them goes to the main thread.
  void let_pages_leave() {
    const std::lock_guard lock(mutex_);
    for (auto& then : waiting_for_pages_)
      tasks_.push_back(std::move(then));
    waiting_for_pages_.clear();
  }
  void fail_emit(std::string why) { fail_emit_ = std::move(why); }

  // Runs what was handed to the main thread, as the main loop would.
  void run_main_tasks() {
    for (;;) {
      std::function<void()> task;
      {
        const std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  // ---- What the test reads.
  std::vector<std::string> item_texts() const {
    const std::lock_guard lock(mutex_);
    return item_texts_;
  }
  std::string item_text() const {
    const std::lock_guard lock(mutex_);
    return item_texts_.empty() ? "Check for Updates\u2026" : item_texts_.back();
  }
  std::vector<Emit> emits() const {
    const std::lock_guard lock(mutex_);
    return emits_;
  }
  std::vector<Exec> execs() const {
    const std::lock_guard lock(mutex_);
    return execs_;
  }
  std::size_t pending_tasks() const {
    const std::lock_guard lock(mutex_);
    return tasks_.size();
  }
  int releases() const { return releases_; }
  int closes() const { return closes_; }
  // The time each close asked to wait at the least, in order.
  std::vector<std::chrono::milliseconds> close_waits() const {
    const std::lock_guard lock(mutex_);
    return close_waits_;
  }

  // ---- Shell.
  std::expected<void, std::string> dispatch(std::function<void()> task) override {
    if (!refuse_dispatch_.empty()) return std::unexpected(refuse_dispatch_);
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    return {};
  }
  bool any_window() override {
    const std::lock_guard lock(mutex_);
    return !windows_.empty();
  }
  bool is_only_window(std::string_view label) override {
    const std::lock_guard lock(mutex_);
    return std::ranges::all_of(windows_, [&](const std::string& l) { return l == label; });
  }
  std::expected<void, std::string> emit_to_pages(std::string_view event,
                                                 std::string_view payload) override {
    if (!fail_emit_.empty()) return std::unexpected(fail_emit_);
    const std::lock_guard lock(mutex_);
    emits_.push_back({std::string(event), std::string(payload)});
    return {};
  }
  void set_item_text(std::string text) override {
    const std::lock_guard lock(mutex_);
    item_texts_.push_back(std::move(text));
  }
  // Closes every window. With none, `then` goes to the main thread at once;
  // else it waits for `let_pages_leave`. `no_sooner` is only kept.
  void close_windows(std::function<void()> then, std::chrono::milliseconds no_sooner) override {
    const std::lock_guard lock(mutex_);
    ++closes_;
    close_waits_.push_back(no_sooner);
    if (windows_.empty()) {
      tasks_.push_back(std::move(then));
      return;
    }
    windows_.clear();
    waiting_for_pages_.push_back(std::move(then));
  }
  void release_for_restart() override { ++releases_; }
  std::string exec(const std::filesystem::path& program,
                   const std::vector<std::string>& args) override {
    const std::lock_guard lock(mutex_);
    execs_.push_back({program, args});
    return "recorded instead of run";
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string> windows_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::function<void()>> waiting_for_pages_;
  std::vector<std::string> item_texts_;
  std::vector<Emit> emits_;
  std::vector<Exec> execs_;
  std::vector<std::chrono::milliseconds> close_waits_;
  std::string refuse_dispatch_;
  std::string fail_emit_;
  std::atomic<int> releases_ = 0;
  std::atomic<int> closes_ = 0;
};

// Answers checks from a script; the last answer repeats. Can hold a check
// until the test lets it go.
class FakeInstaller final : public Installer {
 public:
  explicit FakeInstaller(std::vector<InstallResult> answers = {std::nullopt})
      : answers_(std::move(answers)) {}

  void set_answers(std::vector<InstallResult> answers) {
    const std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
    next_ = 0;
  }
  void hold() {
    const std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      const std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  int calls() const { return calls_; }
  // Checks that have started and are being held.
  int waiting() const { return waiting_; }

  InstallResult install_update() override {
    std::unique_lock lock(mutex_);
    ++calls_;
    ++waiting_;
    changed_.wait(lock, [&] { return !held_; });
    --waiting_;
    const auto answer = answers_[std::min(next_, answers_.size() - 1)];
    ++next_;
    return answer;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<InstallResult> answers_;
  std::size_t next_ = 0;
  bool held_ = false;
  std::atomic<int> calls_ = 0;
  std::atomic<int> waiting_ = 0;
};

// Time that moves only when the test says so.
class FakeClock final : public Clock {
 public:
  Instant now() const override { return Instant{} + std::chrono::seconds(seconds_.load()); }
  void sleep(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
             Instant deadline) override {
    {
      const std::lock_guard guard(state_);
      waiter_mutex_ = lock.mutex();
      waiter_ = &changed;
      deadline_ = deadline;
      ++sleeps_;
    }
    changed.wait(lock);
  }

  // Moves time on and lets a sleeping loop look at it.
  void advance(std::chrono::seconds by) {
    std::mutex* waiter_mutex = nullptr;
    std::condition_variable* waiter = nullptr;
    {
      const std::lock_guard guard(state_);
      waiter_mutex = waiter_mutex_;
      waiter = waiter_;
    }
    if (!waiter) {
      seconds_ += by.count();
      return;
    }
    {
      const std::lock_guard lock(*waiter_mutex);
      seconds_ += by.count();
    }
    waiter->notify_all();
  }
  long seconds() const { return seconds_; }
  // How often the loop has gone to sleep, and until when (seconds from 0).
  int sleeps() const {
    const std::lock_guard guard(state_);
    return sleeps_;
  }
  std::optional<long> deadline() const {
    const std::lock_guard guard(state_);
    if (!deadline_) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(*deadline_ - Instant{}).count();
  }

 private:
  std::atomic<long> seconds_ = 0;
  mutable std::mutex state_;
  std::mutex* waiter_mutex_ = nullptr;
  std::condition_variable* waiter_ = nullptr;
  std::optional<Instant> deadline_;
  int sleeps_ = 0;
};

}  // namespace quillow_desktop::updates::testing
