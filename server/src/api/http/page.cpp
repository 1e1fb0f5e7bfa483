#include "http/page.hpp"

#include <algorithm>
#include <string>

namespace quillow_server::api::page {

namespace {

// Unsigned byte order, a prefix first.
bool path_less(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

}  // namespace

std::optional<Asset> Assets::get(std::string_view path) const {
  std::string key(path);
  std::ranges::replace(key, '\\', '/');
  auto it = std::ranges::lower_bound(entries_, std::string_view(key), path_less, &Asset::path);
  if (it == entries_.end() || it->path != key) return std::nullopt;
  return *it;
}

std::optional<Response> file(const Assets& assets, std::string_view path) {
  auto asset = assets.get(path);
  if (!asset) return std::nullopt;
  Response response = Response::static_bytes(asset->mime, asset->content);
  // Framed by a page of another site, the client's own buttons could be
  // clicked through a disguise: they are same-origin inside the frame and
  // pass the origin check. The client is only ever shown top-level (a tab,
  // the desktop shell's windows). The page's own policy sits in its markup,
  // where frame-ancestors has no effect, so this header carries it alone.
  response.headers.set("Content-Security-Policy", "frame-ancestors 'none'");
  response.headers.set("X-Frame-Options", "DENY");
  return response;
}

std::optional<Response> file(std::string_view path) {
  return file(Assets::embedded(), path);
}

Result fallback(const Assets& assets, http::verb method, std::string_view path) {
  if (method != http::verb::get) return std::unexpected(error::ApiError::not_found());
  if (path.empty()) path = "/";
  if (path.starts_with("/api/")) return std::unexpected(error::ApiError::not_found());
  while (path.starts_with('/'))
    path.remove_prefix(1);
  if (auto response = file(assets, path)) return std::move(*response);
  if (auto index = file(assets, "index.html")) return std::move(*index);
  return std::unexpected(error::ApiError::not_found());
}

Result fallback(http::verb method, std::string_view path) {
  return fallback(Assets::embedded(), method, path);
}

}  // namespace quillow_server::api::page
