#include "http/error.hpp"

#include <string>

#include "json/writer.hpp"
#include "log/log.hpp"
#include "text/utf8.hpp"

namespace quillow_server::api::error {

namespace {
constexpr std::string_view not_found_text = "Not Found";

// A name a query brings is echoed only up to this many bytes, then "…".
constexpr std::size_t echoed_name_bytes = 64;

// `name` cut to echoed_name_bytes, at a character's start, with "…".
std::string shortened(std::string_view name) {
  std::size_t end = echoed_name_bytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0U) == 0x80U)
    --end;
  return std::string(name.substr(0, end)) + "…";
}

}  // namespace

ApiError ApiError::from_json_error(const json::Error& e) {
  return internal(e.text());
}

ApiError ApiError::from_io_error(const std::error_code& e) {
  return internal(e.message());
}

ApiError ApiError::from_io_error(const json_store::IoError& e) {
  // A write the next start could not read back is the request's fault, as a
  // body over the route's limit is, and is answered the same way.
  if (e.kind == json_store::IoErrorKind::too_large) return bad_request(e.message);
  return internal(e.message);
}

ApiError ApiError::from_store_error(const json_store::StoreError& e) {
  switch (e.kind) {
    case json_store::StoreError::Kind::refused:
      return bad_request(e.text);
    case json_store::StoreError::Kind::missing:
      return not_found();
    case json_store::StoreError::Kind::io:
      break;
  }
  return from_io_error(e.io);
}

ApiError ApiError::from_join_error(std::string_view what) {
  return internal("blocking task failed: " + std::string(what));
}

ApiError ApiError::from_read_error(const claude_desktop::json_file::ReadError& e) {
  if (e.is_io()) return internal(e.text());
  return internal("Claude Desktop's format changed? " + e.text());
}

ApiError ApiError::from_query_rejection(const contract::error::QueryError& e) {
  // An undeclared parameter's name is both the error's path and part of its
  // message, so a query of one long name would come back twice as long:
  // a long name is shortened in both places.
  contract::error::QueryError shown = e;
  for (auto& segment : shown.path) {
    if (segment.kind != json::PathSegment::Kind::member || segment.name.size() <= echoed_name_bytes)
      continue;
    auto cut = shortened(segment.name);
    const std::string quoted = "`" + segment.name + "`";
    if (auto at = shown.message.find(quoted); at != std::string::npos)
      shown.message.replace(at, quoted.size(), "`" + cut + "`");
    segment.name = std::move(cut);
  }
  return bad_request("Failed to deserialize query string: " + shown.text());
}

http::status ApiError::code() const {
  struct Visit {
    http::status operator()(const NotFound&) const { return http::status::not_found; }
    http::status operator()(const Internal&) const { return http::status::internal_server_error; }
    http::status operator()(const Status& s) const { return s.code; }
  };
  return std::visit(Visit{}, error_);
}

std::string_view ApiError::text() const {
  struct Visit {
    std::string_view operator()(const NotFound&) const { return not_found_text; }
    std::string_view operator()(const Internal& i) const { return i.text; }
    std::string_view operator()(const Status& s) const { return s.text; }
  };
  return std::visit(Visit{}, error_);
}

Response ApiError::response() const {
  if (is_internal()) log::logger("quillow_server::api::error")->error("{}", text());
  // Error texts may carry bytes from outside (a folder name that is not
  // UTF-8): the answer stays valid JSON by replacing them.
  std::string body = "{\"error\":";
  json::write_string(
      body, text::utf8::is_valid(text()) ? std::string(text()) : text::utf8::lossy(text()));
  body += '}';
  return Response::json(std::move(body), code());
}

}  // namespace quillow_server::api::error
