#pragma once

// A scripted Claude Desktop in the in-memory accessibility world, for tests
// of the automation and of the routes that call it.
//
// It answers the deep link "claude://claude.ai/epitaxy/<id>" by running (pid
// 4242) with one window that shows the session's web area ("AXURL"
// "https://claude.ai/epitaxy/<id>"). A web area holds the conversation (a
// "Load earlier messages" button while older replies are hidden, then one
// article per reply, with its DOM id, a "Copy" button and its pin and actions
// controls) and the composer (the attachments' "Remove <name>" buttons, the
// "Prompt" message box a few groups down, the "Add" pop-up). Command-V pastes
// the pasteboard's file URL (one more attachment) or text (into the message
// box at the caret), Return submits what the box holds, pressing the pin
// toggles its title. Each behaviour has a knob that breaks it.
//
// Time: by default a virtual clock, so waits of many seconds take none.
// Threads: all of the model's state sits under the world's lock.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "claude_app/desktop.hpp"
#include "desktop_os/applications.hpp"
#include "desktop_os/clock.hpp"
#include "desktop_os/keyboard.hpp"
#include "desktop_os/pasteboard.hpp"
#include "desktop_os/url_opener.hpp"
#include "macos_ax/memory_world.hpp"

namespace quillow_testing {

inline constexpr pid_t claude_pid = 4242;

struct ModelReply {
  std::string message_id{};
  std::string title{};  // the article's "AXTitle"; empty: none
  enum class Pin { none, shown, behind_actions } pin = Pin::shown;
  bool pinned = false;
  // The DOM id; empty: "_r_" + "t1" + "_" + message_id + "›0".
  std::string dom_id{};
  bool dom_id_on_article = false;  // the article itself carries the DOM id
};

struct ModelSession {
  std::string id{};
  std::vector<ModelReply> replies{};  // oldest first
  // How many of the newest replies show at first; the others come
  // `per_load` at a time with each press of "Load earlier messages".
  std::size_t shown = static_cast<std::size_t>(-1);
  std::size_t per_load = 5;
  std::string draft{};                  // what the message box holds at first
  std::vector<std::string> attached{};  // files attached at first
  std::string url_tail{};               // appended to the web area's URL ("?x=1")
  bool has_add_control = true;          // the composer's "Add" pop-up
  bool add_appears_with_file = false;   // ... shown once a file is attached
};

struct ModelKnobs {
  bool running = false;       // already running before any deep link
  bool answers = true;        // false: a deep link brings nothing up
  bool shows_session = true;  // false: it comes up showing another page
  std::chrono::milliseconds show_delay{0};
  bool takes_focus = true;      // false: the message box never takes the focus
  bool takes_paste = true;      // false: pasted text never arrives
  int drop_file = -1;           // the index of the pasted file that never attaches
  bool caret_at_start = false;  // text is pasted before the draft
  bool pin_toggles = true;      // false: pressing the pin changes nothing
  bool actions_press_works = true;
};

struct Submission {
  std::string session;
  std::string text;
  std::vector<std::string> files;
};

class ClaudeDesktopModel {
 public:
  explicit ClaudeDesktopModel(ModelKnobs knobs = {});
  ~ClaudeDesktopModel();
  ClaudeDesktopModel(const ClaudeDesktopModel&) = delete;
  ClaudeDesktopModel& operator=(const ClaudeDesktopModel&) = delete;

  void add_session(ModelSession session);
  ModelKnobs& knobs() { return knobs_; }

  // The platform as the automation sees it: this model's world, applications,
  // recorder of URLs, pasteboard, keyboard and clock.
  quillow_server::claude_app::Desktop desktop() const;

  std::vector<Submission> submitted() const;
  std::string message_box(const std::string& session) const;
  std::vector<std::string> attachments(const std::string& session) const;
  bool pinned(const std::string& session, const std::string& message_id) const;
  int load_earlier_presses() const;
  int actions_presses() const;
  int pin_presses() const;
  std::vector<std::string> scrolled_to() const;  // message ids, in order
  std::vector<std::string> pasted_file_urls() const;

  macos_ax::memory::World& world() { return *world_; }
  quillow_server::desktop_os::RecordingUrlOpener& urls() { return *urls_; }
  quillow_server::desktop_os::RecordingKeyboard& keyboard() { return *keyboard_; }
  quillow_server::desktop_os::MemoryPasteboard& pasteboard() { return *pasteboard_; }
  quillow_server::desktop_os::VirtualClock& clock() { return *clock_; }

 private:
  struct Shown;
  void open(const std::string& url);
  void come_up(const std::string& session);
  void start_running();
  Shown& build(const std::string& session);
  void on_key(const quillow_server::desktop_os::KeyEvent& event);
  void show_earlier(Shown& shown);
  void add_attachment(Shown& shown, const std::string& name);

  ModelKnobs knobs_;
  std::shared_ptr<macos_ax::memory::World> world_;
  std::shared_ptr<quillow_server::desktop_os::MemoryApplications> applications_;
  std::shared_ptr<quillow_server::desktop_os::RecordingUrlOpener> urls_;
  std::shared_ptr<quillow_server::desktop_os::MemoryPasteboard> pasteboard_;
  std::shared_ptr<quillow_server::desktop_os::RecordingKeyboard> keyboard_;
  std::shared_ptr<quillow_server::desktop_os::VirtualClock> clock_;

  std::map<std::string, ModelSession> sessions_;
  std::map<std::string, std::unique_ptr<Shown>> views_;
  std::shared_ptr<macos_ax::memory::Node> app_, window_;
  Shown* current_ = nullptr;
  std::vector<Submission> submitted_;
  int file_pastes_ = 0;
  int load_earlier_presses_ = 0, actions_presses_ = 0, pin_presses_ = 0;
  std::vector<std::string> scrolled_to_;
  std::vector<std::string> pasted_file_urls_;
};

}  // namespace quillow_testing
