#pragma once

// The routing table and its dispatch.
//
// A route is a path pattern ("/api/boards/{id}/files/{fileId}") with one
// handler per method. Matching is exact, segment by segment, on the raw
// (percent-encoded) path: a literal segment beats a capture at the same place,
// a trailing slash makes a different path, and captures are percent-decoded
// only after matching. A path that matches with a method the route lacks is
// answered 405 with an empty body and an Allow header naming the route's
// methods in the order they were added (GET followed by HEAD); HEAD runs the
// GET handler and the body is not sent. A path that matches no route goes to
// the fallback.
//
// Before any of that, every request passes the host check (http/host.hpp).
// The router is built once and then only read, by every connection at once.

#include "runtime/asio.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.hpp"

namespace quillow_server::api {

// One handler: runs on the connection's executor (an I/O thread). Work that
// blocks (files, locks, Claude Desktop) goes through routes::blocking.
using Handler = std::function<asio::awaitable<Result>(Request&)>;

// The default request-body limit: 1 MiB.
inline constexpr std::size_t default_body_limit = 1'048'576;

class Router {
 public:
  // What dispatch found for a request.
  struct Found {
    const Handler* handler = nullptr;  // null: 405, see `allow`
    std::string allow;                 // the Allow value for a 405
    Request::Captures captures;        // decoded, in route order
    std::size_t body_limit = default_body_limit;
    bool decode_failed = false;  // a capture is not valid UTF-8 once decoded
  };

  // Adds `handler` for `method` at `pattern`. A pattern starts with "/", its
  // segments are literals or "{name}" captures. A method added to an existing
  // pattern joins that route. `body_limit` replaces the default for this
  // handler. An invalid pattern, or a (pattern, method) added twice, throws
  // std::logic_error: a programming error found when the table is built.
  Router& add(std::string_view pattern, http::verb method, Handler handler,
              std::optional<std::size_t> body_limit = std::nullopt);

  // The handler of every path that matches no route.
  Router& fallback(Handler handler);

  // Dispatch of a raw path (no query) and a method. None: no route matches,
  // the fallback answers.
  std::optional<Found> find(std::string_view raw_path, http::verb method) const;

  const Handler& fallback_handler() const { return fallback_; }

 private:
  struct Method {
    http::verb verb;
    Handler handler;
    std::size_t body_limit;
  };
  struct Route {
    std::string pattern;
    std::vector<std::string> segments;  // "{name}" for captures
    std::vector<Method> methods;
  };

  // The best route for a path already split into its segments.
  const Route* match(const std::vector<std::string_view>& segments) const;

  std::vector<Route> routes_;
  Handler fallback_;
};

}  // namespace quillow_server::api
