#pragma once

// What a handler answers: a status, headers and one of four kinds of body.
//
// The framework adds Content-Length (or chunked framing for the event stream)
// and the Connection header itself; handlers set only what is theirs
// (Content-Type, Location, Cache-Control, ...). A response to HEAD is sent
// without its body.

#include "runtime/asio.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include <boost/beast/http.hpp>

#include "changes/changes.hpp"

namespace quillow_server::api {

namespace asio = boost::asio;
namespace http = boost::beast::http;

// Beast 1.74 takes and gives Boost's string_view; these are the one place
// that converts, both ways.
inline boost::beast::string_view beast_view(std::string_view s) {
  return {s.data(), s.size()};
}
inline std::string_view std_view(boost::beast::string_view s) {
  return {s.data(), s.size()};
}

// Response headers: Beast's fields, set with standard string views.
class Headers : public http::fields {
 public:
  void set(http::field name, std::string_view value) { http::fields::set(name, beast_view(value)); }
  void set(std::string_view name, std::string_view value) {
    http::fields::set(beast_view(name), beast_view(value));
  }
};

// A body owned by the response (JSON answers, error answers).
struct TextBody {
  std::string bytes;
};

// Bytes that live as long as the process (the embedded web client's files):
// sent from where they are, never copied.
struct StaticBody {
  std::string_view bytes;
};

// A file opened by the handler (on the blocking pool), sent from disk.
struct FileBody {
  http::file_body::value_type file;
};

// A server-sent event stream over the change broadcast: the framework
// subscribes when it starts writing the body (never for HEAD) and writes until
// the client goes away. See http/events.hpp.
struct EventStreamBody {
  changes::Changes changes;
};

using Body = std::variant<TextBody, StaticBody, FileBody, EventStreamBody>;

// The Content-Type of every JSON answer. JSON is UTF-8 and its media type
// defines no charset parameter, but a browser or web view that shows an
// answer as a page (a window opened on an API address) reads text without
// one in its default legacy encoding and garbles every non-ASCII character;
// clients that read the body as JSON ignore the parameter.
inline constexpr std::string_view json_type = "application/json; charset=utf-8";

struct Response {
  http::status status = http::status::ok;
  Headers headers;
  Body body = TextBody{};

  // 200 (or `status`) with Content-Type json_type and `json` as the body.
  static Response json(std::string json, http::status status = http::status::ok);
  // `status` with no body and no Content-Type (204 for deletions and the like).
  static Response empty(http::status status = http::status::no_content);
  // `status` with the given content type and owned bytes.
  static Response text(http::status status, std::string_view content_type, std::string bytes);
  // 200 with the given content type over process-lifetime bytes.
  static Response static_bytes(std::string_view content_type, std::string_view bytes);
  // 200 with the given content type over an opened file.
  static Response file(std::string_view content_type, http::file_body::value_type file);
  // `status` (302 Found by default) with a Location header and no body.
  static Response redirect(std::string_view location, http::status status = http::status::found);
  // 200, "text/event-stream", "no-cache", body streamed from `changes`.
  static Response event_stream(changes::Changes changes);
};

}  // namespace quillow_server::api
