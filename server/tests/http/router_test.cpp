// Dispatch: which handler answers which path and method, with what captures.

#include <gtest/gtest.h>

#include <stdexcept>

#include "http_testing.hpp"

namespace {

using namespace quillow_testing;
using boost::beast::http::verb;

// A handler that answers its name and its captures: "name id=x messageId=y".
api::Handler named(std::string name) {
  return [name](api::Request& request) -> boost::asio::awaitable<api::Result> {
    std::string text = name;
    for (const auto& [key, value] : request.params()) {
      text += ' ';
      text += key;
      text += '=';
      text += value;
    }
    if (auto query = request.query()) text += " ?" + std::string(*query);
    co_return api::Response::text(boost::beast::http::status::ok, "text/plain", text);
  };
}

std::shared_ptr<api::Router> table_router() {
  auto router = std::make_shared<api::Router>();
  router->add("/api/layouts", verb::get, named("list"));
  router->add("/api/layouts", verb::post, named("create"));
  router->add("/api/layouts/{id}", verb::patch, named("change"));
  router->add("/api/layouts/{id}", verb::delete_, named("delete"));
  // Added after the capture on purpose: the literal still wins.
  router->add("/api/layouts/default", verb::post, named("seed"));
  router->add("/api/files/{id}/{name}", verb::get, named("file"));
  router->add("/api/boards/{id}/scene", verb::get, named("scene"));
  router->add("/api/boards/{id}/scene", verb::put, named("save"));
  router->add("/api/hook", verb::post, named("hook"));
  router->fallback(named("fallback"));
  return router;
}

struct DispatchCase {
  std::string method;
  std::string target;
  unsigned status;
  std::string body;
  std::string allow = {};
};

TEST(RouterOverHttp, DispatchTable) {
  TestServer server(table_router());
  const DispatchCase cases[] = {
      {"GET", "/api/layouts", 200, "list"},
      {"POST", "/api/layouts", 200, "create"},
      {"PATCH", "/api/layouts/abc", 200, "change id=abc"},
      {"POST", "/api/layouts/default", 200, "seed"},
      // The literal segment takes the path: the capture route's methods are
      // not tried.
      {"DELETE", "/api/layouts/default", 405, "", "POST"},
      {"PATCH", "/api/layouts/default", 405, "", "POST"},
      {"PUT", "/api/layouts", 405, "", "GET,HEAD,POST"},
      {"GET", "/api/hook", 405, "", "POST"},
      {"OPTIONS", "/api/boards/1/scene", 405, "", "GET,HEAD,PUT"},
      // A trailing slash is another path.
      {"GET", "/api/layouts/", 200, "fallback"},
      {"PATCH", "/api/layouts/abc/", 200, "fallback"},
      // An empty segment captures nothing.
      {"GET", "/api/files//name", 200, "fallback"},
      {"GET", "/api/nothing", 200, "fallback"},
      {"GET", "/", 200, "fallback"},
      // Captures are decoded after matching: an encoded slash stays inside
      // its segment.
      {"GET", "/api/files/f1/a%2Fb", 200, "file id=f1 name=a/b"},
      {"GET", "/api/files/%66%31/x%20y+z%zz%4", 200, "file id=f1 name=x y+z%zz%4"},
      {"GET", "/api/files/f1/%C3%A9t%C3%A9", 200, "file id=f1 name=\xC3\xA9t\xC3\xA9"},
      {"GET", "/api/files/f1/%FF", 400,
       R"({"error":"Invalid URL: a path segment is not valid UTF-8"})"},
      // Matching is on the raw path: an encoded literal is another path.
      {"POST", "/api/layouts/%64efault", 405, "", "PATCH,DELETE"},
      {"GET", "/api/layouts?scope=a%2Fb", 200, "list ?scope=a%2Fb"},
      {"GET", "/api/layouts?", 200, "list ?"},
      {"GET", "/api/layouts#frag", 200, "list"},
  };
  for (const auto& c : cases) {
    auto r = exchange(server.port(), request(c.method, c.target));
    SCOPED_TRACE(c.method + " " + c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    if (c.status == 405) {
      EXPECT_EQ(r.header("Allow"), c.allow);
      EXPECT_EQ(r.header("Content-Length"), "0");
    }
  }
}

TEST(RouterOverHttp, AbsoluteFormTargetsRouteByTheirPathAndQuery) {
  TestServer server(table_router());
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  auto r = exchange(server.port(), request("GET", origin + "/api/layouts?scope=x"));
  EXPECT_EQ(r.body, "list ?scope=x");
  r = exchange(server.port(), request("PATCH", origin + "/api/layouts/q%2Fr"));
  EXPECT_EQ(r.body, "change id=q/r");
  r = exchange(server.port(), request("GET", origin));
  EXPECT_EQ(r.body, "fallback");
}

TEST(RouterOverHttp, HeadRunsTheGetHandlerAndSendsNoBody) {
  TestServer server(table_router());
  RawClient client(server.port());
  client.send(request("HEAD", "/api/files/a/b"));
  auto head = client.read_response(/*head=*/true);
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.header("Content-Length"), std::to_string(std::string("file id=a name=b").size()));
  EXPECT_EQ(head.header("Content-Type"), "text/plain");
  // Nothing of the body follows: the next answer on the connection starts
  // right away.
  client.send(request("GET", "/api/layouts"));
  auto next = client.read_response();
  EXPECT_EQ(next.status, 200u);
  EXPECT_EQ(next.body, "list");
}

TEST(Router, RefusesATableWithAnInvalidOrRepeatedRoute) {
  auto handler = answer_text("x");
  const std::pair<std::string, verb> bad_second[] = {
      {"/api/layouts", verb::get},          // same path and method
      {"/api/layouts/{other}", verb::put},  // same shape as /api/layouts/{id}
      {"api/x", verb::get},                 // not absolute
      {"/api/{x", verb::get},               // broken capture
      {"/api/y", verb::head},               // HEAD comes from GET
  };
  for (const auto& [path, method] : bad_second) {
    api::Router router;
    router.add("/api/layouts", verb::get, handler);
    router.add("/api/layouts/{id}", verb::patch, handler);
    EXPECT_THROW(router.add(path, method, handler), std::logic_error) << path;
  }
}

}  // namespace
