#pragma once

// The few facts the shell needs of a URL: its scheme, host, port and encoded
// path, and whether it has an origin at all. WebKit hands the shell URLs it
// has already normalised, so this reads them as they are and rebuilds
// nothing; where a URL could still be read two ways, it is read as WebKit
// reads it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillow_desktop::window {

struct Url {
  std::string scheme;  // lower case
  std::string host;    // lower case; empty for URLs without an authority
  std::optional<std::uint16_t> port;
  std::string path;  // encoded, before any "?" or "#"
  bool has_authority = false;

  // The port, or the scheme's default one; none for schemes without a default.
  std::optional<std::uint16_t> effective_port() const;
  // Whether the URL has a tuple origin (http, https, ws, wss, ftp with a
  // host). Every other URL, data URLs first of all, has an opaque origin.
  bool has_tuple_origin() const;
};

// Parses an absolute URL; none when `text` has no valid scheme or a port that
// is not a number up to 65535. In http, https, ws, wss, ftp and file URLs a
// "\" before any "?" or "#" is read as "/", as WebKit reads it: it ends the
// authority, and the path has "/" in its place.
std::optional<Url> parse_url(std::string_view text);

}  // namespace quillow_desktop::window
