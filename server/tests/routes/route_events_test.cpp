// GET /api/events answers with the stream only a request that asks for it:
// an image, a style sheet or a page pointed at it is refused at once, so it
// cannot hold one of the page's few connections to the server.

#include <gtest/gtest.h>

#include <string>

#include "routes/route_testing.hpp"

namespace {

using namespace quillow_testing;
using namespace quillow_testing::routes;

struct Ask {
  std::string name;
  std::string headers;  // the Accept lines sent
  bool streams;
};

TEST(EventStreamRoute, AnswersOnlyARequestThatAsksForTheStream) {
  RouteServer server;
  const Ask asks[] = {
      {"no Accept", "", false},
      {"an image's", "Accept: image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8\r\n",
       false},
      {"a style sheet's", "Accept: text/css,*/*;q=0.1\r\n", false},
      {"a page's", "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n",
       false},
      {"anything", "Accept: */*\r\n", false},
      {"text of any kind", "Accept: text/*\r\n", false},
      {"the stream refused", "Accept: text/event-stream;q=0\r\n", false},
      {"the stream refused, spelled long", "Accept: text/event-stream; Q = 0.000\r\n", false},
      {"EventSource's", "Accept: text/event-stream\r\n", true},
      {"other capitals, blanks and a parameter", "Accept:  Text/Event-Stream ; charset=utf-8\r\n",
       true},
      {"among other types", "Accept: text/html;q=0.9, text/event-stream;q=0.5\r\n", true},
      {"in a second Accept line", "Accept: text/html\r\nAccept: text/event-stream\r\n", true},
  };
  for (const auto& ask : asks) {
    SCOPED_TRACE(ask.name);
    RawClient client(server.port());
    client.send(request("GET", "/api/events", ask.headers));
    if (!ask.streams) {
      const auto answer = client.read_response();
      EXPECT_EQ(answer.status, 406u);
      EXPECT_EQ(answer.header("Content-Type"), "application/json; charset=utf-8");
      EXPECT_EQ(answer.body, R"({"error":"Expected request with `Accept: text/event-stream`"})");
      // Nothing holds the connection: it serves the next request.
      client.send(request("GET", "/api/sessions" + scope1_query()));
      EXPECT_EQ(client.read_response().status, 200u);
      continue;
    }
    const auto head = client.read_until("\r\n\r\n");
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 ")) << head;
    EXPECT_NE(head.find("Content-Type: text/event-stream\r\n"), std::string::npos) << head;
    const auto marker = server.mark();
    client.read_until(marker);
  }
}

}  // namespace
