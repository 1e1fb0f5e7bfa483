/*
 * Locates the running app and the accessibility web area that shows a session, and opens sessions
 * by their deep link. find_app switches on the app's manual accessibility, find_web_area and
 * session_view search its windows for a web area whose URL ends in the session id, and
 * wait_for_session repeats both through poll until that area appears or time runs out.
 * open_session only asks the system to open the link, so a later wait is what confirms that it
 * opened.
 */
#include "claude_app/app.hpp"

#include "claude_app/search.hpp"
#include "contract/host.hpp"

namespace quillow_server::claude_app {

std::string deep_link(const contract::SessionId& session) {
  // Plain concatenation with no escaping: the session text goes in as it is.
  std::string link = "claude://";
  link += contract::claude_web_host;
  link += "/epitaxy/";
  link += session.text();
  return link;
}

std::optional<RunningApp> find_app(const Desktop& desktop) {
  std::optional<pid_t> pid = desktop.applications->first_running(bundle_id);
  if (!pid) return std::nullopt;
  macos_ax::Element element = desktop.ax->application(*pid);
  // The result is not checked. Every poll calls find_app again, so the flag is set anew on each
  // attempt.
  element.set_bool("AXManualAccessibility", true);
  return RunningApp{std::move(element), *pid};
}

namespace {

// The last path part of a URL: cut before the first "?" or "#", then what
// follows the last "/" (all of it without one; empty when it ends in "/").
std::string_view last_path_part(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const std::size_t slash = url.rfind('/');
  // A URL that ends in "/" yields an empty part, which matches no session id that has text.
  return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

}  // namespace

std::optional<macos_ax::Element> find_web_area(const macos_ax::Element& element,
                                               std::string_view session) {
  return find_first(element, [session](const macos_ax::Element& e) {
    if (!has(e, "AXRole", "AXWebArea")) return false;
    std::optional<std::string> url = e.url("AXURL");
    // Exact equality, so a session id followed by more path parts does not match.
    return url && last_path_part(*url) == session;
  });
}

std::optional<macos_ax::Element> session_view(const macos_ax::Element& app,
                                              std::string_view session) {
  for (const macos_ax::Element& window : app.elements("AXWindows")) {
    // Windows are tried in their listed order, and the first one with a matching area wins.
    if (auto area = find_web_area(window, session)) return area;
  }
  return std::nullopt;
}

desktop_os::Clock::Instant deadline(const Desktop& desktop, std::chrono::seconds seconds) {
  return desktop.clock->now() + seconds;
}

std::optional<RunningApp> wait_for_session(const Desktop& desktop, std::chrono::seconds seconds,
                                           std::string_view session) {
  return poll(desktop, seconds, [&]() -> std::optional<RunningApp> {
    std::optional<RunningApp> app = find_app(desktop);
    // The app and the area are found afresh on each attempt. The area is only tested here, and
    // just the app is returned.
    if (app && session_view(app->element, session)) return app;
    return std::nullopt;
  });
}

void open_session(const Desktop& desktop, const contract::SessionId& session) {
  desktop.urls->open(deep_link(session));
}

}  // namespace quillow_server::claude_app
