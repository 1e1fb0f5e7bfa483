#pragma once

// The embedded web client: its built files, compiled into the program as a
// table sorted by path, served by the router's fallback. Nothing is read from
// disk at run time and no file is copied per request.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include <boost/beast/http.hpp>

#include "http/request.hpp"
#include "http/response.hpp"

namespace quillow_server::api::page {

// One file: its path below the build folder ("index.html",
// "assets/index-x.js"), its bytes, its media type.
struct Asset {
  std::string_view path;
  std::string_view content;
  std::string_view mime;
};

// A table of files sorted ascending by path in unsigned byte order, no path
// twice.
class Assets {
 public:
  explicit constexpr Assets(std::span<const Asset> entries) : entries_(entries) {}

  // The table compiled into the program from the web client's build.
  static const Assets& embedded();

  // The entry whose path equals `path` once every "\" is read as "/"; none
  // otherwise (no case folding, no prefix match, no folder index).
  std::optional<Asset> get(std::string_view path) const;

  std::span<const Asset> entries() const { return entries_; }

 private:
  std::span<const Asset> entries_;
};

// 200 with the entry's media type over its bytes, and headers that forbid
// framing it in any page ("Content-Security-Policy: frame-ancestors 'none'",
// "X-Frame-Options: DENY"); none when `path` names no entry.
std::optional<Response> file(const Assets& assets, std::string_view path);
std::optional<Response> file(std::string_view path);

// The router's fallback: not GET, or a path under "/api/": 404 "Not Found";
// otherwise the file at the path (leading "/" removed, nothing decoded), else
// "index.html".
Result fallback(const Assets& assets, http::verb method, std::string_view path);
Result fallback(http::verb method, std::string_view path);

}  // namespace quillow_server::api::page
