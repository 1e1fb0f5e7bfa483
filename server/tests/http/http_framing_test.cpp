// Requests whose framing could be read two ways (request smuggling): a
// Transfer-Encoding other than "chunked" alone, or two Host headers, over raw
// sockets against the whole server.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "http/http_testing.hpp"
#include "routes/route_testing.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using namespace quillow_testing;
using namespace quillow_testing::routes;

// `text` as one chunk and the last chunk.
std::string chunked(std::string_view text) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx", text.size());
  return std::string(size) + "\r\n" + std::string(text) + "\r\n0\r\n\r\n";
}

TEST(HttpFraming, AmbiguousFramingIsRefusedAndNothingAfterItRuns) {
  RouteServer server;
  // What a smuggler hides after the visible request: it must never run.
  const std::string smuggled = "PUT /api/favorites/" + std::string(fixture::kParser) +
                               scope1_query() +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
  const std::string seen = R"({"sessionIds":[]})";
  auto post = [&](std::string_view version, std::string_view lines) {
    return "POST /api/seen" + scope1_query() + " " + std::string(version) +
           "\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + std::string(lines) +
           "\r\n";
  };
  struct Case {
    std::string name;
    std::string bytes;
    unsigned status;
    std::string error;  // the "error" text; empty for 204
  } cases[] = {
      // A coding after chunked: the body's end is unknown, so what follows
      // the head would be taken as the next request.
      {"chunked, identity", post("HTTP/1.1", "Transfer-Encoding: chunked, identity\r\n") + smuggled,
       400, "Transfer-Encoding must end with chunked"},
      {"identity alone", post("HTTP/1.1", "Transfer-Encoding: identity\r\n") + smuggled, 400,
       "Transfer-Encoding must end with chunked"},
      {"chunked twice in one list",
       post("HTTP/1.1", "Transfer-Encoding: chunked, chunked\r\n") + chunked(seen) + smuggled, 400,
       "Transfer-Encoding repeats chunked"},
      {"chunked over HTTP/1.0",
       post("HTTP/1.0", "Transfer-Encoding: chunked\r\n") + chunked(seen) + smuggled, 400,
       "Transfer-Encoding is not allowed in HTTP/1.0"},
      // A coding before chunked that this server does not apply.
      {"gzip, chunked", post("HTTP/1.1", "Transfer-Encoding: gzip, chunked\r\n") + chunked(seen),
       501, "Transfer-Encoding other than chunked is not supported"},
      {"a coding in a second field",
       post("HTTP/1.1", "Transfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n") +
           chunked(seen) + smuggled,
       501, "Transfer-Encoding other than chunked is not supported"},
      // Two Host headers name two servers.
      {"two Host headers",
       post("HTTP/1.1",
            "Host: evil.example\r\nContent-Length: " + std::to_string(seen.size()) + "\r\n") +
           seen,
       400, "a request has one Host header, not several"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server.port());
    client.send(c.bytes);
    auto r = client.read_response();
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.body, "{\"error\":\"" + c.error + "\"}");
    EXPECT_TRUE(client.closed_within(10s)) << "a second answer came";
  }
  const auto favorites =
      server.folders().data() / fixture::kAccount1 / fixture::kOrg1 / "favorites.json";
  if (std::filesystem::exists(favorites)) {
    EXPECT_EQ(read_file(favorites).find(fixture::kParser), std::string::npos);
  }

  // "chunked" alone, in any case, is read as always, and the connection
  // serves the next request.
  for (std::string_view coding : {"chunked", "Chunked", " chunked "}) {
    SCOPED_TRACE(coding);
    RawClient client(server.port());
    client.send(post("HTTP/1.1", "Transfer-Encoding: " + std::string(coding) + "\r\n") +
                chunked(seen) + post("HTTP/1.1", "Transfer-Encoding: chunked\r\n") + chunked(seen));
    EXPECT_EQ(client.read_response().status, 204u);
    EXPECT_EQ(client.read_response().status, 204u);
  }
}

}  // namespace
