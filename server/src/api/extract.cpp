/*
 * Checks that a request declares a JSON media type before its body is read, and turns body and
 * path parsing failures into 400 answers. is_json_content_type normalises the header's media type
 * and accepts application/json or any application subtype ending in "+json". json_bytes answers
 * 415 when the check fails or the header is missing, and otherwise awaits the body.
 */
#include "api/extract.hpp"

#include <string>

namespace quillow_server::api::extract {

namespace {

constexpr std::string_view content_type_text =
    "Expected request with `Content-Type: application/json`";

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string_view trimmed(std::string_view s) {
  // Only spaces and tabs count as blanks here.
  auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && is_blank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back()))
    s.remove_suffix(1);
  return s;
}

}  // namespace

bool is_json_content_type(std::string_view content_type) {
  // Parameters after the first ';' are dropped (find gives npos when there is none, so the whole
  // value is kept); for example "Application/JSON ; charset=utf-8" becomes "application/json".
  const auto media = lower(trimmed(content_type.substr(0, content_type.find(';'))));
  const auto slash = media.find('/');
  if (slash == std::string::npos) return false;
  const std::string_view type = std::string_view(media).substr(0, slash);
  const std::string_view subtype = std::string_view(media).substr(slash + 1);
  if (type != "application" || subtype.empty()) return false;
  // The size check rejects a bare "+json" subtype while accepting, say, "ld+json" or
  // "problem+json".
  return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

asio::awaitable<std::expected<std::string_view, error::ApiError>> json_bytes(Request& request) {
  auto content_type = request.header(http::field::content_type);
  if (!content_type || !is_json_content_type(*content_type))
    co_return std::unexpected(error::ApiError::status(http::status::unsupported_media_type,
                                                      std::string(content_type_text)));
  co_return co_await request.body();
}

error::ApiError body_rejection(const contract::error::BodyError& e) {
  // A syntax error and a type mismatch both answer 400 but with different prefixes, so a client
  // can tell malformed JSON from JSON of the wrong shape.
  if (e.kind == contract::error::BodyError::Kind::syntax)
    return error::ApiError::bad_request("Failed to parse the request body as JSON: " + e.text());
  return error::ApiError::bad_request("Failed to deserialize the JSON body into the target type: " +
                                      e.text());
}

error::ApiError path_rejection(const contract::error::PathError& e) {
  return error::ApiError::bad_request("Invalid URL: " + e.message());
}

}  // namespace quillow_server::api::extract
