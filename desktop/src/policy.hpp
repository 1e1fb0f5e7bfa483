#pragma once

// The shell's decisions about pages, free of any toolkit: where a navigation
// or a new-window request goes, which windows a page gets, which URLs reach
// the system's opener, and the error page's address.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "url.hpp"

namespace quillow_desktop::window {

inline constexpr int default_width = 1280;
inline constexpr int default_height = 860;
inline constexpr int min_width = 360;
inline constexpr int min_height = 480;
inline constexpr std::string_view main_label = "main";

// Where a URL is to be shown.
struct Target {
  enum class Kind { browser, main, window };
  Kind kind = Kind::browser;
  std::string label;  // for Kind::window only

  friend bool operator==(const Target&, const Target&) = default;
};

// True when both URLs parse and have the same scheme, host and port (a
// missing port counts as the scheme's default). An opaque origin (data:,
// about:, file:) is never the same as anything.
bool same_origin(std::string_view a, std::string_view b);

// The URL's encoded path with every character other than an ASCII letter,
// digit, "-", "/" or "_" replaced by "_". Query and fragment take no part.
std::string label_path(std::string_view url);

// Every byte other than an ASCII letter or digit as "%" and two upper-case
// hexadecimal digits.
std::string percent_encode(std::string_view text);

// "{product} cannot show the sessions.\n\n{message}\n\nLog: {log folder}" as
// a "data:text/plain;charset=utf-8," URL.
std::string error_page_url(std::string_view message, std::string_view log_folder);

enum class Navigation {
  allow,
  // Hand the URL to the opener and keep the page.
  open_in_browser,
  // Keep the page and call nothing.
  refuse,
};

// The navigation rule of every window: the server's origin and data URLs stay
// in the window. Anything else leaves through the opener, but only when the
// user asked for it (a click): a frame that loads or redirects to another
// origin by itself is refused without starting any program.
Navigation decide_navigation(std::string_view origin, std::string_view url, bool user_gesture);

// The new-window rule: same origin from the main window opens the window
// "view:" + label path; same origin from another window shows the URL in the
// main window; everything else goes to the browser.
Target new_window_target(std::string_view origin, std::string_view url, bool from_main);

// Only these schemes are handed to the system's default handler: a page link
// to a file or a custom scheme could otherwise start arbitrary programs.
bool opener_allows(std::string_view url);

// The kinds of item the web view puts in a page's context menu, as far as
// the shell treats them differently.
enum class MenuItem {
  // Replaced by the shell's own items, which open the link the way a click
  // or a page's new-window request does: the web view's own would navigate
  // without a click (refused) or make a window of its own (never made).
  open_link,
  open_link_in_new_window,
  // Back, Forward, Stop, Reload: a browser's, with no meaning in these
  // windows.
  navigation,
  // Open Image, Frame, Video or Audio in New Window: windows the web view
  // would make itself, which it never does here.
  own_window,
  separator,
  // Copy, Paste, Select All, downloads and the rest: they work as they are.
  other,
};

// Which items of a context menu stay, one flag per item: all but the
// navigation and own-window items, with the separators that are then left
// at either end or next to another separator dropped too. A menu where
// nothing stays is not shown.
std::vector<bool> kept_menu_items(std::span<const MenuItem> items);

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The "width" and "height" of a window.open features text ("width=1040,
// height=860"); none unless both are positive integers.
std::optional<Size> requested_size(std::string_view features);

// A rectangle of the screen in logical points: a monitor's work area (the
// monitor less its panels) or a window's place.
struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Area&, const Area&) = default;
};

// Where a window a page asked for with `requested` inner size goes on a
// monitor with `work_area`: no wider or taller than the work area (a page
// could otherwise ask for a window, and a web engine buffer, of any size),
// nor smaller than the minimum size where the work area has room for it, and
// centred on the work area so that it opens on that monitor.
Area place_requested(Size requested, Area work_area);

}  // namespace quillow_desktop::window
