// The host and origin checks, as a function and over real HTTP.

#include <gtest/gtest.h>

#include "http/host.hpp"
#include "http_testing.hpp"

namespace {

using namespace quillow_testing;
using boost::beast::http::verb;

// Both refusals carry this same body, a wrong Host and a foreign Origin alike, and the HTTP tests
// compare it byte for byte.
constexpr std::string_view refused_body =
    R"({"error":"requests must be addressed to 127.0.0.1 or localhost"})";

struct LoopbackCase {
  std::string_view host;
  bool loopback;
};

// Names compare case-sensitively with no trimming. IPv6 is accepted only in brackets. A port must
// be one or more plain digits, and its value is not range-checked, so "localhost:0" and an
// eleven-digit port pass while a bare colon, a sign or a letter fail.
TEST(HostIsLoopback, AcceptsOnlyTheThreeNamesWithAnOptionalNumericPort) {
  const LoopbackCase cases[] = {
      {"localhost:4317", true},
      {"127.0.0.1", true},
      {"[::1]:4317", true},
      {"[::1]", true},
      {"localhost", true},
      {"localhost:0", true},
      {"localhost:99999999999", true},
      {"127.0.0.1:80", true},
      {"LOCALHOST", false},
      {"localhost.", false},
      {"127.0.0.2", false},
      {"0.0.0.0", false},
      {"::1", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:80a", false},
      {"", false},
      {"localhost:80:80", false},
      {"evil.example", false},
      {" localhost", false},
      {"localhost ", false},
      {"[::1]:", false},
      {"127.0.0.1:+80", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quillow_server::api::host::is_loopback(c.host), c.loopback) << c.host;
}

struct OriginCase {
  std::string_view origin;
  bool own;
};

// An Origin matches only with the lower-case http scheme, a loopback name, exactly the bound port
// (4317 here) and nothing after it. An omitted port, https, a trailing slash, or "null" all fail.
TEST(HostIsOwnOrigin, OnlyTheBoundPortOverPlainHttp) {
  const OriginCase cases[] = {
      {"http://127.0.0.1:4317", true},
      {"http://localhost:4317", true},
      {"http://[::1]:4317", true},
      {"http://127.0.0.1:4318", false},
      {"https://127.0.0.1:4317", false},
      {"http://127.0.0.1", false},
      {"null", false},
      {"http://evil.example", false},
      {"http://127.0.0.1:4317/", false},
      {"HTTP://127.0.0.1:4317", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quillow_server::api::host::is_own_origin(c.origin, 4317), c.own) << c.origin;
}

// GET and POST on one path mean that any other method there gets a 405, and the fallback answers
// other paths. This lets the host tests show that the refusal comes ahead of both.
std::shared_ptr<api::Router> echo_router() {
  auto router = std::make_shared<api::Router>();
  router->add("/api/thing", verb::get, answer_text("got"));
  router->add("/api/thing", verb::post, answer_text("posted"));
  router->fallback(answer_text("fallback"));
  return router;
}

struct HostRequestCase {
  std::string name;
  std::string bytes;
  unsigned status;
};

TEST(HostCheckOverHttp, RefusesEveryRequestNotAddressedToLoopbackBeforeRouting) {
  TestServer server(echo_router());
  const std::string port = std::to_string(server.port());
  // The fifth argument to request is the Host value. The raw cases show three rules. An absolute
  // target with no Host is judged by its authority. A Host with a byte outside visible ASCII is
  // ignored in favour of the authority, and with an origin-form target that leaves nothing to
  // accept. A usable Host is judged alone, even beside a foreign authority.
  const HostRequestCase cases[] = {
      {"loopback with port", request("GET", "/api/thing", {}, {}, "localhost:" + port), 200},
      {"ipv6 loopback", request("GET", "/api/thing", {}, {}, "[::1]"), 200},
      {"wrong case", request("GET", "/api/thing", {}, {}, "LOCALHOST"), 403},
      {"trailing dot", request("GET", "/api/thing", {}, {}, "localhost."), 403},
      {"other address", request("GET", "/api/thing", {}, {}, "127.0.0.2"), 403},
      {"bare colon", request("GET", "/api/thing", {}, {}, "127.0.0.1:"), 403},
      {"rebinding name", request("GET", "/api/thing", {}, {}, "evil.example:" + port), 403},
      {"empty host", request("GET", "/api/thing", {}, {}, ""), 403},
      // A wrong host wins over a missing method (403, not 405) and over the
      // fallback.
      {"wrong host, missing method", request("DELETE", "/api/thing", {}, {}, "0.0.0.0"), 403},
      {"wrong host, fallback path", request("GET", "/", {}, {}, "::1"), 403},
      {"no host header", "GET /api/thing HTTP/1.1\r\n\r\n", 403},
      {"absolute target, no host header",
       "GET http://127.0.0.1:" + port + "/api/thing HTTP/1.1\r\n\r\n", 200},
      // A Host value with a byte outside visible ASCII is set aside for the
      // target's authority.
      {"binary host, loopback authority",
       "GET http://localhost:" + port + "/api/thing HTTP/1.1\r\nHost: local\x80host\r\n\r\n", 200},
      {"binary host, foreign authority",
       "GET http://evil.example/api/thing HTTP/1.1\r\nHost: local\x80host\r\n\r\n", 403},
      {"binary host, origin-form target", "GET /api/thing HTTP/1.1\r\nHost: local\x80host\r\n\r\n",
       403},
      {"good host, foreign authority",
       "GET http://evil.example/api/thing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200},
  };
  for (const auto& c : cases) {
    auto r = exchange(server.port(), c.bytes);
    EXPECT_EQ(r.status, c.status) << c.name;
    // Every 403 is JSON with charset=utf-8.
    if (c.status == 403) {
      EXPECT_EQ(r.body, refused_body) << c.name;
      EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8") << c.name;
    }
  }
}

TEST(HostCheckOverHttp, RefusesChangesSentByPagesOfOtherOrigins) {
  TestServer server(echo_router());
  const std::string port = std::to_string(server.port());
  // A write with no Origin and no Sec-Fetch-Site passes. An Origin is judged with is_own_origin,
  // and with no Origin a Sec-Fetch-Site of cross-site refuses. GET and HEAD are never checked
  // against either.
  const HostRequestCase cases[] = {
      {"no origin (Claude Code's hook posts)", request("POST", "/api/thing", {}, ""), 200},
      {"own origin", request("POST", "/api/thing", "Origin: http://127.0.0.1:" + port + "\r\n", ""),
       200},
      {"own origin by name",
       request("POST", "/api/thing", "Origin: http://localhost:" + port + "\r\n", ""), 200},
      {"own origin ipv6",
       request("POST", "/api/thing", "Origin: http://[::1]:" + port + "\r\n", ""), 200},
      {"same host, other port", request("POST", "/api/thing", "Origin: http://127.0.0.1:1\r\n", ""),
       403},
      {"other site", request("POST", "/api/thing", "Origin: https://evil.example\r\n", ""), 403},
      {"opaque origin", request("POST", "/api/thing", "Origin: null\r\n", ""), 403},
      {"cross-site fetch", request("POST", "/api/thing", "Sec-Fetch-Site: cross-site\r\n", ""),
       403},
      {"same-origin fetch", request("POST", "/api/thing", "Sec-Fetch-Site: same-origin\r\n", ""),
       200},
      {"other site on a missing method",
       request("PUT", "/api/thing", "Origin: https://evil.example\r\n", ""), 403},
      {"other site on the fallback", request("DELETE", "/x", "Origin: https://evil.example\r\n"),
       403},
      // Reading is left alone: a page can load the client's scripts.
      {"other site reads",
       request("GET", "/api/thing",
               "Origin: https://evil.example\r\nSec-Fetch-Site: cross-site\r\n"),
       200},
      {"other site reads headers",
       request("HEAD", "/api/thing", "Origin: https://evil.example\r\n"), 200},
  };
  for (const auto& c : cases) {
    // The flag marks a HEAD exchange, since its answer has headers but no body to wait for.
    auto r = exchange(server.port(), c.bytes, c.bytes.starts_with("HEAD"));
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status == 403) {
      EXPECT_EQ(r.body, refused_body) << c.name;
    }
    // No answer, allowed or refused, carries an Access-Control header, so a browser is never
    // granted cross-origin access.
    for (const auto& [name, value] : r.headers)
      EXPECT_FALSE(name.starts_with("Access-Control-")) << c.name << ": " << name;
  }
}

// With a foreign Origin, an OPTIONS preflight is refused like a write. Without one it reaches
// routing and gets 405, whose Allow list includes HEAD although only GET and POST were added.
TEST(HostCheckOverHttp, PreflightsFindNoCorsAnswer) {
  TestServer server(echo_router());
  auto r =
      exchange(server.port(),
               request("OPTIONS", "/api/thing",
                       "Origin: https://evil.example\r\nAccess-Control-Request-Method: POST\r\n"));
  EXPECT_EQ(r.status, 403u);
  r = exchange(server.port(), request("OPTIONS", "/api/thing"));
  EXPECT_EQ(r.status, 405u);
  EXPECT_EQ(r.header("Allow"), "GET,HEAD,POST");
  EXPECT_FALSE(r.header("Access-Control-Allow-Origin").has_value());
}

}  // namespace
