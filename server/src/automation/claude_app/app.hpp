#pragma once

// What all Claude Desktop automation shares: finding the running Claude
// Desktop and the web area that shows a session, waiting for it, deadlines,
// and opening a session by its deep link.
//
// Searches walk the accessibility tree depth-first in document order (the
// element itself, then its "AXChildren" in order); the first match wins. An
// element whose attributes cannot be read fails the test and its children are
// still searched. Nothing is cached between two polls.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "claude_app/desktop.hpp"
#include "contract/validated.hpp"
#include "macos_ax/element.hpp"

namespace quillow_server::claude_app {

inline constexpr std::string_view bundle_id = "com.anthropic.claudefordesktop";
inline constexpr std::chrono::milliseconds poll_interval{100};

// The running Claude Desktop.
struct RunningApp {
  macos_ax::Element element;
  pid_t pid = 0;
};

// "claude://" + Claude's web host + "/epitaxy/" + the session id. Cannot fail:
// a session id holds only characters a URL takes as they are.
std::string deep_link(const contract::SessionId& session);

// The first running Claude Desktop, with its "AXManualAccessibility" set to
// true (the result ignored: the app's web content exposes its tree only once
// asked); none when it does not run.
std::optional<RunningApp> find_app(const Desktop& desktop);

// The first element at or below `element` whose "AXRole" is "AXWebArea" and
// whose "AXURL", cut before the first "?" or "#", has `session` after its
// last "/" (the whole text when it has none).
std::optional<macos_ax::Element> find_web_area(const macos_ax::Element& element,
                                               std::string_view session);

// The web area showing `session` in one of the app's "AXWindows", in order.
std::optional<macos_ax::Element> session_view(const macos_ax::Element& app,
                                              std::string_view session);

// The instant `seconds` from now on the desktop's clock.
desktop_os::Clock::Instant deadline(const Desktop& desktop, std::chrono::seconds seconds);

// Calls `attempt` until its result tests true or `seconds` have passed on the
// desktop's clock, sleeping poll_interval between calls; gives the last
// result (a false one at the deadline). The call made at or after the
// deadline is the last.
template <class Attempt>
auto poll(const Desktop& desktop, std::chrono::seconds seconds, Attempt attempt)
    -> decltype(attempt()) {
  const auto until = deadline(desktop, seconds);
  while (true) {
    auto result = attempt();
    if (result || desktop.clock->now() >= until) return result;
    desktop.clock->sleep(poll_interval);
  }
}

// Polls find_app and session_view until the session's web area exists (then
// the app) or `seconds` have passed (then none).
std::optional<RunningApp> wait_for_session(const Desktop& desktop, std::chrono::seconds seconds,
                                           std::string_view session);

// Asks the system to open the session's deep link; whether it did is not
// checked (the waits that follow are).
void open_session(const Desktop& desktop, const contract::SessionId& session);

}  // namespace quillow_server::claude_app
