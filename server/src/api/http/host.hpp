#pragma once

// The host check: only requests addressed to the loopback names are served,
// so a page of another site that reaches 127.0.0.1 through a name it controls
// (DNS rebinding) gets nothing. Then the origin check: a request other than
// GET or HEAD sent by a page of another origin is refused the same way, so no
// other site can change anything here. No CORS header is ever sent.

#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/beast/http.hpp>

#include "http/error.hpp"

namespace quillow_server::api::host {

// True for exactly "127.0.0.1", "localhost" or "[::1]", each optionally
// followed by ":" and one or more ASCII digits. Case matters.
bool is_loopback(std::string_view host);

// The host text of a request: the Host header when present and made only of
// visible ASCII, blanks and tabs; otherwise the authority of an absolute-form
// target; otherwise none.
std::optional<std::string_view> host_text(const http::request_header<>& header);

// True when `origin` is this server's own: "http://127.0.0.1:PORT",
// "http://localhost:PORT" or "http://[::1]:PORT" with the bound port.
bool is_own_origin(std::string_view origin, std::uint16_t port);

// The check in front of every request. None: pass. Otherwise the 403 error
// (text error::host_refused_text, never logged). `port` is the bound port.
//   1. no host text, an empty one, or one that is not loopback: refuse;
//   2. a method other than GET and HEAD with an Origin header that is not
//      this server's own, or with "Sec-Fetch-Site: cross-site": refuse.
std::optional<error::ApiError> check(const http::request_header<>& header, std::uint16_t port);

}  // namespace quillow_server::api::host
