#pragma once

// Everything of the operating system that driving Claude Desktop uses, each
// behind its small interface: the accessibility interface, the running
// applications, URL opening, the general pasteboard, keyboard events and the
// clock the waits run on.

#include <memory>

#include "desktop_os/applications.hpp"
#include "desktop_os/clock.hpp"
#include "desktop_os/keyboard.hpp"
#include "desktop_os/pasteboard.hpp"
#include "desktop_os/url_opener.hpp"
#include "macos_ax/element.hpp"

namespace quillow_server::claude_app {

// REQUIRES: no member is null.
struct Desktop {
  std::shared_ptr<macos_ax::Accessibility> ax;
  std::shared_ptr<desktop_os::Applications> applications;
  std::shared_ptr<desktop_os::UrlOpener> urls;
  std::shared_ptr<desktop_os::Pasteboard> pasteboard;
  std::shared_ptr<desktop_os::Keyboard> keyboard;
  std::shared_ptr<desktop_os::Clock> clock;
};

// The platform as this build has it. On Linux there is no accessibility
// interface of Claude Desktop: the process is never trusted and no Claude
// Desktop runs, so every automation answers at once with its access error.
// URLs are recorded, never opened; the pasteboard and the keyboard are the
// in-memory stand-ins; the clock is the system's.
//
// The server assembly uses this unless its caller hands it another Desktop
// (end-to-end tests hand it the scripted Claude Desktop's).
Desktop system_desktop();

}  // namespace quillow_server::claude_app
