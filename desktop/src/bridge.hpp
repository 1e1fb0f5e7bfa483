#pragma once

// The page bridge `window.__VELQUIN_DESKTOP__`: a script injected at document
// start into every window's top frame, which posts each call as a JSON
// message {"secret": ..., "op": ..., ...} to the shell and gets the answer
// back as the promise's value. The web view tells the shell neither the frame
// nor the origin a message comes from, and every frame of a page (an iframe
// of another origin too) can post to the handler: the secret, a random text
// of the window known only to the script's closure in the top frame, marks
// the calls of that frame, and the shell refuses every other. Every call,
// "open" too (the stand-in for the toolkit's new-window request, which
// carries the size WebKit does not report), is then checked against the page
// permission table with the top frame's address and the server's origin.
// This part knows no toolkit: the windows are reached through `Host`.

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "policy.hpp"

namespace quillow_desktop::window {

// The script that defines the bridge for a window with `secret`.
std::string bridge_script(std::string_view secret);

// A new window's secret: 32 hexadecimal digits from the system's random
// source.
std::string new_secret();

class Host {
 public:
  virtual ~Host() = default;
  virtual std::vector<std::string> labels() = 0;
  // Each false when no window has the label.
  virtual bool unminimize(std::string_view label) = 0;
  virtual bool show(std::string_view label) = 0;
  virtual bool focus(std::string_view label) = 0;
  // A page's window.open(url, name, features), url made absolute.
  virtual void open_requested(std::string_view url, std::optional<Size> size) = 0;
  // An event a page sends to the process, with its payload as JSON text.
  virtual void event_from_page(std::string_view event, std::string_view payload_json) = 0;
  // The page command restart_to_update.
  virtual void restart_to_update() = 0;
};

// What one page listens to; the shell delivers an event only to pages that
// listen to it (and pass the permission check at delivery).
struct Listening {
  std::multiset<std::string> events;
};

// Handles one message to the window with `secret` whose top frame shows
// `page_url`, in a shell whose server is at `server_origin`. The answer is the
// JSON text the call's promise resolves with ("null" for none), or the error
// text it is rejected with: "not allowed from this frame" for a message
// without the window's secret, "{op} not allowed on this page" for a page
// that is not the server's own.
std::expected<std::string, std::string> handle_message(std::string_view page_url,
                                                       std::string_view server_origin,
                                                       std::string_view secret,
                                                       std::string_view message_json,
                                                       Listening& listening, Host& host);

// The script that hands `event` with its JSON payload to the page's
// listeners.
std::string delivery_script(std::string_view event, std::string_view payload_json);

}  // namespace quillow_desktop::window
