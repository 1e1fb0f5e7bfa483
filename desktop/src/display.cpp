/*
 * Installs an Xlib I/O error handler that logs the lost display connection and ends the process
 * with the status set beforehand; on a display that is not X11 no handler is installed.
 */
#include "display.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cerrno>
#include <cstring>

#include "log/log.hpp"
#include "serve/end_process.hpp"

namespace quillow_desktop::display {

namespace {

// Written by end_when_lost before the handler is installed, and read by the handler.
int status_when_lost = 1;

// Xlib's handler for a broken connection: it must not return.
int on_lost(Display* display) {
  // errno is saved first, as the logging calls below may change it.
  const int error = errno;
  const char* name = display ? DisplayString(display) : nullptr;
  quillow_server::log::logger("quillow_desktop::main")
      ->error(
          "the connection to the display {} was lost ({}): the windows and the menu-bar item are "
          "gone with it, so the app ends with status {}",
          name && *name ? name : "(unnamed)", error ? std::strerror(error) : "end of connection",
          status_when_lost);
  quillow_server::end_process(status_when_lost);
}

}  // namespace

void end_when_lost(int status) {
  status_when_lost = status;
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(on_lost);
}

}  // namespace quillow_desktop::display
