/*
 * Implements the toolkit-free page rules on top of parse_url: origin comparison, the navigation
 * and new-window decisions, the opener's list of schemes, labels and percent-encoding, parsing of
 * window.open sizes, pruning of context menus, and placing a requested window on a work area. Each
 * function takes text or values and returns a result, and no state is kept between calls.
 */
#include "policy.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cctype>
#include <charconv>

#include "context.hpp"

namespace quillow_desktop::window {

bool same_origin(std::string_view a, std::string_view b) {
  const auto x = parse_url(a);
  const auto y = parse_url(b);
  // A URL that fails to parse or has an opaque origin gives false, even when it is compared with
  // itself.
  if (!x || !y || !x->has_tuple_origin() || !y->has_tuple_origin()) return false;
  return x->scheme == y->scheme && x->host == y->host && x->effective_port() == y->effective_port();
}

std::string label_path(std::string_view url) {
  const auto parsed = parse_url(url);
  std::string out = parsed ? parsed->path : std::string{};
  for (char& c : out) {
    const bool keep =
        std::isalnum(static_cast<unsigned char>(c)) != 0 && static_cast<unsigned char>(c) < 0x80;
    if (!keep && c != '-' && c != '/' && c != '_') c = '_';
  }
  return out;
}

std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 && std::isalnum(byte)) {
      out += c;
    } else {
      out += '%';
      // The high and low four bits pick the two digits: a space (0x20) becomes "%20" and a newline
      // (0x0A) becomes "%0A".
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    }
  }
  return out;
}

std::string error_page_url(std::string_view message, std::string_view log_folder) {
  const auto text = fmt::format("{} cannot show the sessions.\n\n{}\n\nLog: {}", main::product_name,
                                message, log_folder);
  return "data:text/plain;charset=utf-8," + percent_encode(text);
}

Navigation decide_navigation(std::string_view origin, std::string_view url, bool user_gesture) {
  if (same_origin(origin, url)) return Navigation::allow;
  const auto parsed = parse_url(url);
  // Data URLs are tested only after the same-origin check, because their opaque origin never
  // matches.
  if (parsed && parsed->scheme == "data") return Navigation::allow;
  return user_gesture ? Navigation::open_in_browser : Navigation::refuse;
}

Target new_window_target(std::string_view origin, std::string_view url, bool from_main) {
  if (!same_origin(origin, url)) return {Target::Kind::browser, {}};
  if (!from_main) return {Target::Kind::main, {}};
  return {Target::Kind::window, "view:" + label_path(url)};
}

bool opener_allows(std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed) return false;
  const auto& s = parsed->scheme;
  return s == "http" || s == "https" || s == "mailto" || s == "claude";
}

std::optional<Size> requested_size(std::string_view features) {
  std::optional<int> width, height;
  // Splits the text on commas. An item with no "=", an unknown key, or a value that is not wholly
  // a positive decimal is skipped, and a later key overwrites an earlier key of the same name.
  while (!features.empty()) {
    const auto comma = features.find(',');
    auto item = features.substr(0, comma);
    features = comma == std::string_view::npos ? std::string_view{} : features.substr(comma + 1);
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    auto trim = [](std::string_view s) {
      while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
      while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
      return s;
    };
    const auto key = trim(item.substr(0, eq));
    const auto value = trim(item.substr(eq + 1));
    int number = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc{} || ptr != value.data() + value.size() || number <= 0) continue;
    if (key == "width") width = number;
    if (key == "height") height = number;
  }
  if (!width || !height) return std::nullopt;
  return Size{*width, *height};
}

std::vector<bool> kept_menu_items(std::span<const MenuItem> items) {
  std::vector<bool> kept(items.size(), false);
  // A separator is kept only when a kept item comes before it (since the
  // last kept separator) and another one after it.
  std::optional<std::size_t> pending_separator;
  bool item_before = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    switch (items[i]) {
      case MenuItem::navigation:
      case MenuItem::own_window:
        break;
      case MenuItem::separator:
        // Only the first separator after a kept item is remembered, so a run of separators keeps
        // at most one, and a separator before any kept item is never kept.
        if (item_before && !pending_separator) pending_separator = i;
        break;
      case MenuItem::open_link:
      case MenuItem::open_link_in_new_window:
      case MenuItem::other:
        // The remembered separator is kept only now that a kept item follows it; a separator still
        // pending at the end is dropped.
        if (pending_separator) kept[*pending_separator] = true;
        pending_separator.reset();
        kept[i] = true;
        item_before = true;
        break;
    }
  }
  return kept;
}

Area place_requested(Size requested, Area work_area) {
  const auto fit = [](int wanted, int least, int room) {
    // The floor is the minimum, or the room when that is smaller; the ceiling is the room, at
    // least 1. With 1000 pt of room, a request of 2000 gives 1000 and a request of 100 gives 360;
    // with 300 pt of room, any request gives 300.
    return std::clamp(wanted, std::min(least, room), std::max(room, 1));
  };
  const int width = fit(requested.width, min_width, work_area.width);
  const int height = fit(requested.height, min_height, work_area.height);
  // Centring: a width of 1000 on a work area 1920 wide at x 0 starts at x 460.
  return Area{work_area.x + (work_area.width - width) / 2,
              work_area.y + (work_area.height - height) / 2, width, height};
}

}  // namespace quillow_desktop::window
