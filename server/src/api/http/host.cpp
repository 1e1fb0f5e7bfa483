#include "http/host.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "http/request.hpp"

namespace quillow_server::api::host {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Visible ASCII, the blank and the tab.
bool is_header_text(std::string_view s) {
  return std::ranges::all_of(s, [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b >= 0x20 && b <= 0x7e) || b == 0x09;
  });
}

// The authority of an absolute-form target ("http://127.0.0.1:4317/x"), as
// written; none for the origin form.
std::optional<std::string_view> authority_of(std::string_view target) {
  if (target.starts_with('/')) return std::nullopt;
  auto scheme_end = target.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  auto rest = target.substr(scheme_end + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

}  // namespace

bool is_loopback(std::string_view host) {
  auto colon = host.rfind(':');
  if (colon != std::string_view::npos) {
    auto port = host.substr(colon + 1);
    if (!port.empty() && std::ranges::all_of(port, is_digit)) host = host.substr(0, colon);
  }
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

std::optional<std::string_view> host_text(const http::request_header<>& header) {
  auto it = header.find(http::field::host);
  if (it != header.end() && is_header_text(std_view(it->value()))) return std_view(it->value());
  return authority_of(std_view(header.target()));
}

bool is_own_origin(std::string_view origin, std::uint16_t port) {
  const auto port_text = std::to_string(port);
  for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
    auto own = "http://" + std::string(host);
    if (origin == own + ":" + port_text) return true;
    // A browser leaves the scheme's default port out of an origin.
    if (port == 80 && origin == own) return true;
  }
  return false;
}

std::optional<error::ApiError> check(const http::request_header<>& header, std::uint16_t port) {
  auto refused = [] {
    return error::ApiError::status(http::status::forbidden, std::string(error::host_refused_text));
  };
  auto host = host_text(header);
  if (!host || host->empty() || !is_loopback(*host)) return refused();

  if (header.method() == http::verb::get || header.method() == http::verb::head)
    return std::nullopt;
  // A page of another site may send requests here through the user's
  // browser; none of them may change anything.
  if (auto origin = header.find(http::field::origin); origin != header.end()) {
    if (!is_own_origin(trim_blanks(std_view(origin->value())), port)) return refused();
  }
  if (auto site = header.find(beast_view("Sec-Fetch-Site")); site != header.end()) {
    if (boost::beast::iequals(beast_view(trim_blanks(std_view(site->value()))), "cross-site"))
      return refused();
  }
  return std::nullopt;
}

}  // namespace quillow_server::api::host
