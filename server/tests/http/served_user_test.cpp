// Only the user who runs the server is served: what becomes of a connection
// for each answer of the owner lookup, over real HTTP, and what a refused
// connection may and may not do to the served user's.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/write.hpp>

#include "http/server.hpp"
#include "http_testing.hpp"
#include "testing/log_capture.hpp"

namespace {

using namespace quillow_testing;
using boost::beast::http::verb;
using quillow_server::peer_owner::LookupError;
using Kind = LookupError::Kind;

constexpr std::string_view refused_body =
    R"({"error":"this server serves only the user who runs it"})";

// A router whose every handler counts its calls.
std::shared_ptr<api::Router> counting_router(std::shared_ptr<std::atomic<int>> calls) {
  auto router = std::make_shared<api::Router>();
  auto counted = [calls](std::string text) -> api::Handler {
    return [calls, text](api::Request& request) -> boost::asio::awaitable<api::Result> {
      ++*calls;
      auto body = co_await request.body();
      if (!body) co_return std::unexpected(body.error());
      co_return api::Response::text(boost::beast::http::status::ok, "text/plain", text);
    };
  };
  router->add("/api/thing", verb::get, counted("got"));
  router->add("/api/thing", verb::put, counted("put"));
  router->fallback(counted("page"));
  return router;
}

api::ServerOptions answering(std::expected<uid_t, LookupError> answer) {
  api::ServerOptions options;
  options.peer_owner = [answer](int) { return answer; };
  return options;
}

bool logged(const LogCapture& log, std::string_view start) {
  for (const auto& message : log.messages())
    if (message.starts_with(start)) return true;
  return false;
}

TEST(ServedUser, EachAnswerOfTheOwnerLookup) {
  const uid_t me = ::geteuid();
  struct Case {
    std::string name;
    std::expected<uid_t, LookupError> owner;
    bool served;
    // The warning logged, if any.
    std::string warning;
  } cases[] = {
      {"the user who runs the server", me, true, ""},
      {"another user", me + 1, false, ""},
      {"root, for a server of another user", me == 0 ? 1000 : 0, false, ""},
      {"no such socket", std::unexpected(LookupError{Kind::gone, "no socket"}), false, ""},
      {"the lookup failed",
       std::unexpected(LookupError{Kind::failed, "asking the socket diagnostics: refused"}), false,
       "refused a connection whose user could not be found: asking the socket diagnostics: "
       "refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto calls = std::make_shared<std::atomic<int>>(0);
    TestServer server(counting_router(calls), answering(c.owner));
    for (const auto& bytes : {request("GET", "/api/thing"), request("PUT", "/api/thing", {}, "x"),
                              request("GET", "/")}) {
      const auto r = exchange(server.port(), bytes);
      if (c.served) {
        EXPECT_EQ(r.status, 200u) << bytes;
      } else {
        EXPECT_EQ(r.status, 403u) << bytes;
        EXPECT_EQ(r.body, refused_body);
        EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(r.header("Connection"), "close");
      }
    }
    EXPECT_EQ(calls->load(), c.served ? 3 : 0);
    EXPECT_EQ(logged(log, "refused a connection"), !c.warning.empty());
    if (!c.warning.empty()) {
      EXPECT_TRUE(logged(log, c.warning));
    }
  }
}

// The answer goes out before anything is read: to a client that has sent
// nothing yet, and to one in the middle of a large body, which is neither
// read as a request nor kept.
TEST(ServedUser, AnotherUserIsAnsweredBeforeAnythingIsRead) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  TestServer server(counting_router(calls), answering(::geteuid() + 1));

  RawClient silent(server.port());
  auto r = silent.read_response();
  EXPECT_EQ(r.status, 403u);
  EXPECT_EQ(r.body, refused_body);
  EXPECT_TRUE(silent.closed_within(std::chrono::seconds(5)));

  RawClient sending(server.port());
  const std::string body(512 * 1024, 'x');
  sending.send("PUT /api/thing HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
               std::to_string(body.size() * 2) + "\r\n\r\n");
  boost::system::error_code ignored;
  boost::asio::write(sending.socket(), boost::asio::buffer(body), ignored);
  r = sending.read_response();
  EXPECT_EQ(r.status, 403u);
  EXPECT_TRUE(sending.closed_within(std::chrono::seconds(5)));
  EXPECT_EQ(calls->load(), 0);
}

// Another user's connections take no place among the served user's: a crowd
// of them, far more than the server keeps open or answers at once, closes
// none of the served user's connections and leaves a fresh one answered.
TEST(ServedUser, AnotherUsersCrowdTakesNoPlaceOfTheServedUsers) {
  // The connections of this test that count as another user's: by the
  // client's port.
  struct Foreign {
    std::mutex lock;
    std::set<unsigned short> ports;
  };
  auto foreign = std::make_shared<Foreign>();
  auto options = api::ServerOptions{};
  options.max_connections = 4;
  options.max_refusals = 3;
  options.peer_owner = [foreign](int fd) -> std::expected<uid_t, LookupError> {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size);
    const auto port = ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port);
    std::lock_guard guard(foreign->lock);
    return foreign->ports.contains(port) ? ::geteuid() + 1 : ::geteuid();
  };
  auto calls = std::make_shared<std::atomic<int>>(0);
  TestServer server(counting_router(calls), options);

  // The served user's: kept open, idle between requests.
  std::vector<std::unique_ptr<RawClient>> own;
  for (int i = 0; i < 3; ++i) {
    own.push_back(std::make_unique<RawClient>(server.port()));
    own.back()->send(request("GET", "/api/thing"));
    EXPECT_EQ(own.back()->read_response().status, 200u);
  }

  // Another user's, all open at once, each with a head begun: marked by the
  // port they connect from, chosen before connecting.
  boost::asio::io_context io;
  std::vector<boost::asio::ip::tcp::socket> crowd;
  const auto loopback = boost::asio::ip::make_address("127.0.0.1");
  for (int i = 0; i < 40; ++i) {
    auto& socket = crowd.emplace_back(io);
    socket.open(boost::asio::ip::tcp::v4());
    socket.bind({loopback, 0});
    {
      std::lock_guard guard(foreign->lock);
      foreign->ports.insert(socket.local_endpoint().port());
    }
    socket.connect({loopback, server.port()});
    boost::asio::write(socket,
                       boost::asio::buffer(std::string_view("GET /api/thing HTTP/1.1\r\n")));
  }
  // Each is answered 403 or, beyond the refusals answered at once, closed;
  // none is served.
  std::size_t answered = 0;
  for (auto& socket : crowd) {
    std::string got;
    boost::system::error_code ec;
    while (!ec) {
      char chunk[1024];
      got.append(chunk, socket.read_some(boost::asio::buffer(chunk), ec));
    }
    if (!got.empty()) {
      EXPECT_TRUE(got.starts_with("HTTP/1.1 403 Forbidden\r\n")) << got;
      ++answered;
    }
  }
  EXPECT_GE(answered, 1u);

  for (auto& client : own) {
    client->send(request("GET", "/api/thing"));
    EXPECT_EQ(client->read_response().status, 200u);
  }
  const auto fresh = exchange(server.port(), request("GET", "/api/thing"));
  EXPECT_EQ(fresh.status, 200u);
  EXPECT_EQ(calls->load(), 3 + 3 + 1);
}

TEST(ServedUser, TheLookupIsCheckedAtStart) {
  {
    LogCapture log;
    EXPECT_TRUE(api::check_peer_lookup(api::ServerOptions{}));
    EXPECT_TRUE(log.messages().empty());
  }
  struct Case {
    std::string name;
    std::expected<uid_t, LookupError> owner;
    std::string error;
  } cases[] = {
      {"the lookup fails",
       std::unexpected(LookupError{Kind::failed, "opening the socket diagnostics: denied"}),
       "cannot tell which user a connection comes from (opening the socket diagnostics: denied): "
       "every connection will be refused"},
      {"the lookup names another user", ::geteuid() + 1,
       "cannot tell which user a connection comes from (a connection of this process was found "
       "to be user " +
           std::to_string(::geteuid() + 1) + "'s, not user " + std::to_string(::geteuid()) +
           "'s): every connection will be refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_FALSE(api::check_peer_lookup(answering(c.owner)));
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0], c.error);
  }
  // A server started with a lookup that fails says so at start.
  LogCapture log;
  auto calls = std::make_shared<std::atomic<int>>(0);
  TestServer server(counting_router(calls),
                    answering(std::unexpected(LookupError{Kind::failed, "no netlink"})));
  EXPECT_EQ(exchange(server.port(), request("GET", "/api/thing")).status, 403u);
  EXPECT_TRUE(logged(log, "cannot tell which user a connection comes from (no netlink)"));
}

}  // namespace
