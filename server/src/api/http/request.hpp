#pragma once

// The request a handler receives: the header (already past the host check and
// routing), the raw path and query, the route's decoded captures, and the body,
// which is read only when a handler asks for it.

#include "runtime/asio.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/beast/http.hpp>

#include "contract/records.hpp"
#include "http/body_budget.hpp"
#include "http/error.hpp"

namespace quillow_server::api {

// Where the body comes from: the connection that received the header.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Reads the whole body, at most `limit` bytes. Answers the client's
  // "Expect: 100-continue" first when it asked for it. Errors are 400 with a
  // text that begins "Failed to buffer the request body: " (for the limit:
  // "Failed to buffer the request body: length limit exceeded").
  virtual asio::awaitable<std::expected<std::string_view, error::ApiError>> read_body(
      std::size_t limit) = 0;
  // Takes `bytes` of the server's budget for large bodies in memory, waiting
  // a bounded time for them (http/body_budget.hpp); when they do not come, the
  // answer to give instead: 503 with Retry-After.
  virtual asio::awaitable<std::expected<BodyBudget::Lease, Response>> reserve(
      std::size_t bytes) = 0;
};

class Request {
 public:
  using Header = http::request_header<>;
  using Captures = std::vector<std::pair<std::string_view, std::string>>;

  // `path` and `query` point into the header's target (origin or absolute
  // form already taken apart); `captures` hold the route's decoded segments in
  // route order. `header` and `body` must outlive the request.
  Request(const Header& header, std::string_view path, std::optional<std::string_view> query,
          Captures captures, BodySource* body, std::size_t body_limit);

  http::verb method() const { return header_.method(); }
  // The request target exactly as received ("/api/x?y" or "http://host/api/x?y").
  std::string_view target() const;
  // The path as received, still percent-encoded, without query. "/" when the
  // target has none.
  std::string_view path() const { return path_; }
  // The text after the first "?", none without one.
  std::optional<std::string_view> query() const { return query_; }
  const Header& header() const { return header_; }
  // The first value of header `field`, none when absent.
  std::optional<std::string_view> header(http::field field) const;

  // The route's captures, percent-decoded, in route order, as the contract's
  // path readers take them.
  contract::PathParams params() const { return params_; }
  // One capture by name; none when the route has no such capture.
  std::optional<std::string_view> capture(std::string_view name) const;

  // The body limit in force for this route (the route's own, else 1 MiB).
  std::size_t body_limit() const { return body_limit_; }

  // Reads the body within `body_limit()`; the bytes stay valid while the
  // request lives. A second call gives the same bytes.
  asio::awaitable<std::expected<std::string_view, error::ApiError>> body();

  // Takes `bytes` of the server's memory budget for large bodies before the
  // body is read, for as long as the lease is held; when the budget stays
  // taken by others too long, the answer to give instead (503, Retry-After).
  asio::awaitable<std::expected<BodyBudget::Lease, Response>> reserve(std::size_t bytes);

 private:
  const Header& header_;
  std::string_view path_;
  std::optional<std::string_view> query_;
  Captures captures_;
  std::vector<std::pair<std::string_view, std::string_view>> params_;
  BodySource* body_;
  std::size_t body_limit_;
};

// `value` without the spaces and tabs HTTP allows around a header value.
std::string_view trim_blanks(std::string_view value);

// What a handler gives back: the answer, or the error that becomes one.
using Result = std::expected<Response, error::ApiError>;

}  // namespace quillow_server::api
