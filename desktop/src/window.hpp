#pragma once

// Every window of the process: the main window, the "view:" windows its pages
// open, and the error page. All windows share one web context and one data
// store, so storage, storage events and broadcast channels reach across them.
// A window closed (by the user, or by `close_all`) is hidden and no longer
// open at once; it goes once its page has left, so the page gets "pagehide"
// while the shell still runs. The update cycle hears of a close by the user
// as it happens (`UpdateCycle::on_close_requested`).
//
// The operations below may be called from any thread; they are carried to
// the main thread, where all windows live. `init`, `is_only_window` and
// `call_off_close_all` run on the main thread only.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "policy.hpp"
#include "update_cycle.hpp"

namespace quillow_desktop::window {

// The server's origin as the windows use it: "http://127.0.0.1:{port}/".
struct Origin {
  std::string text;
};

struct Settings {
  Origin origin;
  std::filesystem::path web_data;  // the web views' storage
  std::filesystem::path web_cache;
  std::filesystem::path log_folder;  // shown on the error page
  std::filesystem::path downloads;   // where attachments are saved
  std::span<const unsigned char> icon;
  main::UpdateCycle* updates = nullptr;
  // Main thread, once the last open window has closed, nothing waits for the
  // windows any more (an update restart the close began has gone on, or
  // been called off) and the loop is idle; none: nothing happens.
  std::function<void()> last_window_closed;
  // Main thread, when the user reloads the error page (F5 or Ctrl+R): asks
  // for the sessions again. None: the keys do nothing there.
  std::function<void()> error_page_reloaded;
};

// Main thread, once, after the toolkit is initialised.
void init(Settings settings);

// Main thread, after `init`, for a launch that shows the main window: makes
// that window unseen and starts its web engine on an empty page of the
// origin, so the engine's processes start while the rest of the app and the
// server do. `show_main` and `show_error` then load the window and show it.
void prepare_main();

// Runs `task` on the main thread (at once when called there).
void run_on_main(std::function<void()> task);

// Brings the main window to the front, or opens it on the origin.
void show_main();
// Brings the main window to the front showing the sessions served now: the
// window is loaded anew from the origin (whatever it showed: the error page,
// or the pages of a server that has stopped); one that is missing is opened
// on it.
void show_sessions();
// Shows the error page with `message` in the main window (opening it if
// needed, also after a hidden launch) without bringing it forward. Logs the
// message at Error, followed by `advice` (what the user can do) when given.
void show_error(std::string message, std::string_view advice = {});
// Hands `url` to the user's default handler; only http, https, mailto and
// claude URLs, anything else is logged and refused.
void open_in_browser(std::string url);
// Shows `url` where `target` says. A window made for a requested size is
// made within the work area of the monitor of the window labelled `opener`
// (the page's that asked) and placed on it.
void open(std::string url, Target target, std::optional<Size> size, std::string opener = {});
// Sends an event with its JSON payload to every page that listens to it and
// may call the bridge.
void emit_to_pages(std::string event, std::string payload_json);

// Closes every window as the user's close does (each page leaves before its
// window goes, within a limit), without it counting as the user's close, and
// then calls `then` on the main thread once the windows there now, open or
// already closed, are gone and `no_sooner` has passed: never within this
// call, and never because of another call's windows. Until then, or until
// `call_off_close_all`, no window opens: what would open one is refused and
// logs why. While a `close_all_to_end` waits, `then` never comes.
void close_all(std::function<void()> then, std::chrono::milliseconds no_sooner = {});

// As `close_all`, for a quit: `end` ends the process. Nothing else that
// waits for the windows goes on then, whether it was asked for before or
// after (an update restart would run the new program instead).
void close_all_to_end(std::function<void()> end);

// Main thread, when the user asks for a window: every `close_all` whose
// `then` has not run is called off (it never runs), so a window can open and
// stay. The windows it closed still go. Whether there was one.
bool call_off_close_all();

// Main thread: whether no open window has another label than `label`.
bool is_only_window(std::string_view label);
// Main thread: the labels of the open windows.
std::vector<std::string> labels();

}  // namespace quillow_desktop::window
