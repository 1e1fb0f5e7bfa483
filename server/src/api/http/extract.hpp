#pragma once

// The request extractors: every rejected request becomes an ApiError with a
// fixed leading text. A handler calls the URL extractors first, in its
// argument order (query before path unless its route says otherwise), the body
// extractor last, and answers the first failure:
//
//   auto query = extract::query<contract::ScopeQuery>(request);
//   if (!query) co_return std::unexpected(query.error());
//   auto params = extract::path<contract::CommentIdParams>(request);
//   if (!params) co_return std::unexpected(params.error());
//   auto change = co_await extract::json<contract::CommentChange>(request);
//   if (!change) co_return std::unexpected(change.error());
//
// Texts:
//   415 "Expected request with `Content-Type: application/json`"
//   400 "Failed to buffer the request body: length limit exceeded"
//   400 "Failed to parse the request body as JSON: {message}"
//   400 "Failed to deserialize the JSON body into the target type: {path}: {message}"
//   400 "Failed to deserialize query string: {path}: {message}"
//   400 "Invalid URL: {message}"

#include "runtime/asio.hpp"

#include <expected>
#include <string_view>

#include "contract/records.hpp"
#include "contract/request_error.hpp"
#include "expected/expected.hpp"
#include "http/error.hpp"
#include "http/request.hpp"

namespace quillow_server::api::extract {

// True for "application/json" and "application/<anything>+json", parameters
// (";charset=utf-8") allowed, case-insensitive.
bool is_json_content_type(std::string_view content_type);

// The JSON body's bytes: the content type is checked first (415, before any
// byte is read, so an oversized body of another type gets 415), then the body
// is read within the route's limit (400).
asio::awaitable<std::expected<std::string_view, error::ApiError>> json_bytes(Request& request);

// A body reader's error as the extractor answers it (400).
error::ApiError body_rejection(const contract::error::BodyError& e);
// A path reader's error as the extractor answers it (400 "Invalid URL: ...").
error::ApiError path_rejection(const contract::error::PathError& e);

// Json<T>: T read from the body with the contract's body reader.
template <class T>
asio::awaitable<std::expected<T, error::ApiError>> json(Request& request) {
  VELQUIN_CO_TRY_ASSIGN(const auto bytes, co_await json_bytes(request));
  auto value = contract::from_body<T>(bytes);
  if (!value) co_return std::unexpected(body_rejection(value.error()));
  co_return std::move(*value);
}

// Query<T>: T read from the query string; an absent query is an empty one.
template <class T>
std::expected<T, error::ApiError> query(const Request& request) {
  auto value = contract::from_query<T>(request.query().value_or(std::string_view{}));
  if (!value) return std::unexpected(error::ApiError::from_query_rejection(value.error()));
  return std::move(*value);
}

// Path<T>: T read from the route's decoded captures.
template <class T>
std::expected<T, error::ApiError> path(const Request& request) {
  auto value = contract::read_path<T>(request.params());
  if (!value) return std::unexpected(path_rejection(value.error()));
  return std::move(*value);
}

}  // namespace quillow_server::api::extract
