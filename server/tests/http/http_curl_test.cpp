// A real client's framing: curl against the server (Expect: 100-continue on
// large uploads, keep-alive reuse, HEAD, absolute targets).

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "http/events.hpp"
#include "http_testing.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quillow_testing;
using boost::beast::http::verb;
namespace http = boost::beast::http;

// Runs a shell command; its standard output.
std::string run(const std::string& command) {
  // popen runs the command through the shell, and only its standard output is read, so callers add
  // 2>&1 when they need curl's -v trace from standard error.
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  // A failed popen returns an empty string, which SetUp reads as curl being absent.
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  // Reading goes on until the command closes its output, so each call waits for curl to finish.
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

class CurlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // `command -v` prints a path only when curl is found on PATH.
    if (run("command -v curl").empty()) GTEST_SKIP() << "curl is not installed";
  }

  std::shared_ptr<api::Router> make_router() {
    // The upload route raises its own body limit to 4 MiB: the 3 MiB upload fits and the 5 MiB one
    // overflows.
    auto router = std::make_shared<api::Router>();
    router->add(
        "/api/upload", verb::post,
        [](api::Request& request) -> boost::asio::awaitable<api::Result> {
          auto body = co_await request.body();
          if (!body) co_return std::unexpected(body.error());
          co_return api::Response::text(http::status::ok, "text/plain",
                                        "read " + std::to_string(body->size()));
        },
        4 * 1024 * 1024);
    router->add("/api/events", verb::get,
                [this](api::Request& request) -> boost::asio::awaitable<api::Result> {
                  co_return quillow_server::api::events::events(request, broadcast_);
                });
    router->fallback(answer_text("page"));
    return router;
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

  // Declared before server_, so it is built before the router captures `this`, and destroyed only
  // after server_ is gone.
  quillow_server::changes::Changes broadcast_{"changed"};
  std::unique_ptr<TestServer> server_ = std::make_unique<TestServer>(make_router());
  TempDir dir_;
};

TEST_F(CurlTest, LargeUploadWithExpectContinue) {
  const auto file = dir_.path() / "body.bin";
  std::ofstream(file) << std::string(3 * 1024 * 1024, 'u');
  // curl adds "Expect: 100-continue" to bodies this large and waits for it.
  auto out = run("curl -sS -v --data-binary @" + file.string() + " " + base() + "/api/upload 2>&1");
  EXPECT_NE(out.find("Expect: 100-continue"), std::string::npos) << out;
  EXPECT_NE(out.find("HTTP/1.1 100 Continue"), std::string::npos) << out;
  // 3145728 is 3 * 1024 * 1024, the whole file.
  EXPECT_NE(out.find("read 3145728"), std::string::npos) << out;
}

TEST_F(CurlTest, UploadOverTheLimitIs400WithTheLimitText) {
  const auto file = dir_.path() / "body.bin";
  std::ofstream(file) << std::string(5 * 1024 * 1024, 'u');
  // -w prints the status code after a newline, so the body and the code are checked as one string.
  auto out = run("curl -sS -w '\\n%{http_code}' --data-binary @" + file.string() + " " + base() +
                 "/api/upload");
  EXPECT_EQ(out, "{\"error\":\"Failed to buffer the request body: length limit exceeded\"}\n400");
}

TEST_F(CurlTest, KeepAliveReusesOneConnection) {
  auto out =
      run("curl -sS -o /dev/null -o /dev/null -o /dev/null -w '%{http_code} %{num_connects}\\n' " +
          base() + "/a " + base() + "/b " + base() + "/api/upload");
  EXPECT_EQ(out, "200 1\n200 0\n405 0\n");
}

TEST_F(CurlTest, HeadOfTheEventStreamEnds) {
  // -I sends HEAD, and --max-time bounds the wait in case the stream never ends.
  auto out =
      run("curl -sS -I --max-time 10 -H 'Accept: text/event-stream' " + base() + "/api/events");
  EXPECT_NE(out.find("HTTP/1.1 200 OK"), std::string::npos) << out;
  EXPECT_NE(out.find("Content-Type: text/event-stream"), std::string::npos) << out;
}

TEST_F(CurlTest, CrossSiteWritesAndForeignHostsAreRefused) {
  auto out = run("curl -sS -w '\\n%{http_code}' -X POST -H 'Origin: https://evil.example' " +
                 base() + "/api/upload");
  EXPECT_EQ(out, "{\"error\":\"requests must be addressed to 127.0.0.1 or localhost\"}\n403");
  // A foreign Host header overrides the loopback URL curl connected to, and is refused.
  out = run("curl -sS -o /dev/null -w '%{http_code}' -H 'Host: evil.example' " + base() + "/");
  EXPECT_EQ(out, "403");
  // --request-target sends an absolute URL as the target alongside curl's loopback Host, and the
  // fallback answers "page".
  out = run("curl -sS -w ' %{http_code}' --request-target '" + base() + "/x' " + base() + "/");
  EXPECT_EQ(out, "page 200");
}

}  // namespace
