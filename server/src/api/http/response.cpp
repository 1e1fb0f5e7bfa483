/*
 * Builds the Response values that handlers return. Each factory starts from a default Response
 * (200, no headers, an empty owned text body) and sets only the status, headers and body
 * alternative it needs. json forwards to text with json_type.
 */
#include "http/response.hpp"

#include <utility>

namespace quillow_server::api {

Response Response::json(std::string json, http::status status) {
  return text(status, json_type, std::move(json));
}

Response Response::empty(http::status status) {
  Response r;
  r.status = status;
  return r;
}

Response Response::text(http::status status, std::string_view content_type, std::string bytes) {
  Response r;
  r.status = status;
  r.headers.set(http::field::content_type, content_type);
  r.body = TextBody{std::move(bytes)};
  return r;
}

// The status stays the default 200. Only a view is stored, so the bytes must outlive the write of
// the answer.
Response Response::static_bytes(std::string_view content_type, std::string_view bytes) {
  Response r;
  r.headers.set(http::field::content_type, content_type);
  r.body = StaticBody{bytes};
  return r;
}

Response Response::file(std::string_view content_type, http::file_body::value_type file) {
  Response r;
  r.headers.set(http::field::content_type, content_type);
  r.body = FileBody{std::move(file)};
  return r;
}

Response Response::redirect(std::string_view location, http::status status) {
  Response r;
  r.status = status;
  r.headers.set(http::field::location, location);
  return r;
}

Response Response::event_stream(changes::Changes changes) {
  Response r;
  r.headers.set(http::field::content_type, "text/event-stream");
  r.headers.set(http::field::cache_control, "no-cache");
  r.body = EventStreamBody{std::move(changes)};
  return r;
}

}  // namespace quillow_server::api
