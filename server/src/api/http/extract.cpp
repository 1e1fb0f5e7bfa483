/*
 * Checks that a request declares a JSON media type before its body is read, and turns body and
 * path reader errors into 400 answers with fixed leading texts. json_bytes runs the content-type
 * test first, so a body of another type gets 415 without being buffered.
 */
#include "http/extract.hpp"

#include <string>

namespace quillow_server::api::extract {

namespace {

constexpr std::string_view content_type_text =
    "Expected request with `Content-Type: application/json`";

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return boost::beast::iequals(beast_view(a), beast_view(b));
}

}  // namespace

bool is_json_content_type(std::string_view content_type) {
  // Only the text before the first ";" counts, so "Application/JSON; charset=utf-8" passes as type
  // "Application" and subtype "JSON".
  const auto media = trim_blanks(content_type.substr(0, content_type.find(';')));
  const auto slash = media.find('/');
  if (slash == std::string_view::npos) return false;
  const auto type = media.substr(0, slash);
  const auto subtype = media.substr(slash + 1);
  if (!equal_ignoring_case(type, "application") || subtype.empty()) return false;
  // The size check keeps a bare "+json" subtype out, while "vnd.api+json" passes.
  return equal_ignoring_case(subtype, "json") ||
         (subtype.size() > 5 && equal_ignoring_case(subtype.substr(subtype.size() - 5), "+json"));
}

asio::awaitable<std::expected<std::string_view, error::ApiError>> json_bytes(Request& request) {
  auto content_type = request.header(http::field::content_type);
  // An absent Content-Type header is refused the same way as a wrong one.
  if (!content_type || !is_json_content_type(*content_type))
    co_return std::unexpected(error::ApiError::status(http::status::unsupported_media_type,
                                                      std::string(content_type_text)));
  co_return co_await request.body();
}

error::ApiError body_rejection(const contract::error::BodyError& e) {
  if (e.kind == contract::error::BodyError::Kind::syntax)
    return error::ApiError::bad_request("Failed to parse the request body as JSON: " + e.text());
  return error::ApiError::bad_request("Failed to deserialize the JSON body into the target type: " +
                                      e.text());
}

error::ApiError path_rejection(const contract::error::PathError& e) {
  return error::ApiError::bad_request("Invalid URL: " + e.message());
}

}  // namespace quillow_server::api::extract
