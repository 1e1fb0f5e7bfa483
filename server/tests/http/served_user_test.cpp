// Only the user who runs the server is served: what becomes of a connection
// for each answer of the owner lookup, over real HTTP, and what a refused
// connection may and may not do to the served user's.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/write.hpp>

#include "http/server.hpp"
#include "http_testing.hpp"
#include "testing/eventually.hpp"
#include "testing/log_capture.hpp"

namespace {

using namespace quillow_testing;
using boost::beast::http::verb;
using quillow_server::peer_owner::LookupError;
using Kind = LookupError::Kind;
namespace peer_owner = quillow_server::peer_owner;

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

// Whether a descriptor of this process refers to the socket with inode
// `inode`: the server still holds that connection.
bool holds_socket(ino_t inode) {
  const auto name = "socket:[" + std::to_string(inode) + "]";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec))
    if (std::filesystem::read_symlink(entry.path(), ec) == name) return true;
  return false;
}

// A client may send its request and reset the connection while its owner is
// being looked up, which frees its address and port; a socket of the served
// user connected from there in that moment did not send that request, and
// does not get it run. The seam between reading the connection's addresses
// and the kernel's answer does what such a client and a process of the
// served user would, in that order.
TEST(ServedUser, TheRequestOfAClientResetDuringItsLookupIsNotRun) {
  struct Moment {
    // The client's socket and the port it connects from; the seam acts on
    // the connection from that port, once.
    std::atomic<int> client = -1;
    std::atomic<std::uint16_t> port = 0;
    std::atomic<bool> acted = false;
    std::atomic<int> another = -1;
    // The accepted socket's inode, once its lookup has answered.
    std::atomic<ino_t> accepted = 0;
  };
  auto moment = std::make_shared<Moment>();
  const auto sent = request("GET", "/api/thing");
  auto options = api::ServerOptions{};
  options.peer_owner = [moment, sent](int fd) -> std::expected<uid_t, LookupError> {
    sockaddr_in from{};
    socklen_t size = sizeof from;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&from), &size);
    if (ntohs(from.sin_port) != moment->port || moment->acted.exchange(true))
      return peer_owner::owner_of_peer(fd);
    struct stat accepted {};
    ::fstat(fd, &accepted);
    auto owner = peer_owner::owner_of_peer_with(fd, [&](const sockaddr_storage& own,
                                                        const sockaddr_storage& peer) {
      const int client = moment->client.load();
      EXPECT_EQ(::send(client, sent.data(), sent.size(), 0), std::ssize(sent));
      EXPECT_TRUE(eventually([&] {
        int queued = 0;
        return ::ioctl(fd, FIONREAD, &queued) == 0 && queued == std::ssize(sent);
      }));
      const linger reset{.l_onoff = 1, .l_linger = 0};
      ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::close(client);
      const int another = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      EXPECT_EQ(::bind(another, reinterpret_cast<const sockaddr*>(&own), sizeof(sockaddr_in)), 0);
      EXPECT_EQ(::connect(another, reinterpret_cast<const sockaddr*>(&peer), sizeof(sockaddr_in)),
                0);
      moment->another = another;
      return peer_owner::owner_of_socket(own, peer);
    });
    moment->accepted = accepted.st_ino;
    return owner;
  };
  auto calls = std::make_shared<std::atomic<int>>(0);
  TestServer server(counting_router(calls), options);

  moment->client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof to;
  ASSERT_EQ(::bind(moment->client, reinterpret_cast<const sockaddr*>(&to), size), 0);
  ::getsockname(moment->client, reinterpret_cast<sockaddr*>(&to), &size);
  moment->port = ntohs(to.sin_port);
  to.sin_port = htons(server.port());
  ASSERT_EQ(::connect(moment->client, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  ASSERT_TRUE(eventually([&] { return moment->accepted != 0 && !holds_socket(moment->accepted); }))
      << "the reset connection is still held";
  EXPECT_EQ(calls->load(), 0);

  // The served user's own socket from that address and port is served.
  ASSERT_GE(moment->another.load(), 0);
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket another(io, boost::asio::ip::tcp::v4(), moment->another);
  boost::asio::write(another,
                     boost::asio::buffer(request("GET", "/api/thing", "Connection: close\r\n")));
  std::string got;
  boost::system::error_code ec;
  while (!ec) {
    char chunk[1024];
    got.append(chunk, another.read_some(boost::asio::buffer(chunk), ec));
  }
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got;
  EXPECT_EQ(calls->load(), 1);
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
