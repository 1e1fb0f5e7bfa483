/*
 * Reads a URL's scheme, host, port and path without rebuilding it. parse_url validates the scheme,
 * rewrites "\" to "/" in special schemes before any query or fragment, then splits off an optional
 * authority into host and port and keeps the path up to "?" or "#". effective_port and
 * has_tuple_origin answer from these fields and the scheme's default port.
 */
#include "url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quillow_desktop::window {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// The schemes whose URLs WebKit, like every WHATWG URL parser, reads with a
// "\" as a "/".
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

}  // namespace

std::optional<std::uint16_t> Url::effective_port() const {
  return port ? port : default_port(scheme);
}

// "file" is special but has no default port, so file URLs count as opaque here.
bool Url::has_tuple_origin() const {
  return has_authority && !host.empty() && default_port(scheme).has_value();
}

std::optional<Url> parse_url(std::string_view text) {
  // The first ":" ends the scheme, which must start with a letter.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  if (!std::ranges::all_of(text.substr(0, colon), is_scheme_char)) return std::nullopt;
  Url url;
  url.scheme = lower(text.substr(0, colon));
  // Before any "?" or "#", a "\" reads as "/", so one in the authority ends
  // it: "http://evil.example\@127.0.0.1/" is a page of evil.example to WebKit.
  std::string slashed(text.substr(colon + 1));
  if (is_special(url.scheme))
    for (char& c : slashed) {
      if (c == '?' || c == '#') break;
      if (c == '\\') c = '/';
    }
  std::string_view rest = slashed;
  // Only "//" starts an authority; "data:..." keeps host empty and has_authority false.
  if (rest.starts_with("//")) {
    url.has_authority = true;
    rest.remove_prefix(2);
    const auto end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
      authority.remove_prefix(at + 1);
    std::string_view port_text;
    // A bracketed IPv6 host keeps its brackets, and anything after "]" must be a port.
    if (authority.starts_with('[')) {
      const auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      url.host = lower(authority.substr(0, close + 1));
      const auto after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return std::nullopt;
        port_text = after.substr(1);
      }
    } else {
      const auto port_colon = authority.find(':');
      url.host = lower(authority.substr(0, port_colon));
      if (port_colon != std::string_view::npos) port_text = authority.substr(port_colon + 1);
    }
    if (!port_text.empty()) {
      unsigned value = 0;
      const auto [ptr, ec] =
          std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
      // from_chars refuses signs and other characters, and 65536 or more is refused here.
      if (ec != std::errc{} || ptr != port_text.data() + port_text.size() || value > 65535)
        return std::nullopt;
      url.port = static_cast<std::uint16_t>(value);
    }
  }
  url.path = std::string(rest.substr(0, rest.find_first_of("?#")));
  return url;
}

}  // namespace quillow_desktop::window
