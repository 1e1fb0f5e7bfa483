// The connection layer: body limits, 100-continue, header limit, timeouts,
// the connection cap, handler failures and the blocking pool.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <limits>
#include <thread>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <boost/asio/write.hpp>

#include "http/extract.hpp"
#include "http/pool.hpp"
#include "http_testing.hpp"
#include "log/log.hpp"
#include "routes/routes.hpp"

namespace {

using namespace quillow_testing;
using namespace std::chrono_literals;
using boost::beast::http::verb;
namespace http = boost::beast::http;

constexpr std::string_view limit_text =
    R"({"error":"Failed to buffer the request body: length limit exceeded"})";

// Answers the size of the body it read: "read N".
api::Handler body_size() {
  return [](api::Request& request) -> boost::asio::awaitable<api::Result> {
    auto body = co_await request.body();
    if (!body) co_return std::unexpected(body.error());
    co_return api::Response::text(http::status::ok, "text/plain",
                                  "read " + std::to_string(body->size()));
  };
}

std::shared_ptr<api::Router> limits_router() {
  auto router = std::make_shared<api::Router>();
  router->add("/small", verb::post, body_size());
  router->add("/large", verb::post, body_size(), 4 * 1024 * 1024);
  router->add("/ignores", verb::post, answer_text("ignored"));
  router->fallback(answer_text("fallback"));
  return router;
}

TEST(HttpBodyLimit, TheRouteLimitDecidesAndAnOverflowIsA400ThatClosesTheConnection) {
  TestServer server(limits_router());
  const std::string mib2(2 * 1024 * 1024, 'x');
  const std::string mib1(1024 * 1024, 'x');
  struct Case {
    std::string target;
    const std::string* body;
    unsigned status;
    std::string answer;
  } cases[] = {
      {"/small", &mib1, 200, "read 1048576"},
      {"/small", &mib2, 400, std::string(limit_text)},
      {"/large", &mib2, 200, "read 2097152"},
  };
  for (const auto& c : cases) {
    RawClient client(server.port());
    client.send(request("POST", c.target, {}, *c.body));
    auto r = client.read_response();
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.answer) << c.target;
    if (c.status == 400) {
      EXPECT_EQ(r.header("Connection"), "close");
      EXPECT_TRUE(client.closed_within(5s));
    }
  }
}

TEST(HttpBodyLimit, ChunkedBodiesCountAgainstTheLimitToo) {
  TestServer server(limits_router());
  RawClient client(server.port());
  const std::string chunk(512 * 1024, 'y');
  std::string bytes =
      "POST /small HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 3; ++i)
    bytes += "80000\r\n" + chunk + "\r\n";
  bytes += "0\r\n\r\n";
  client.send(bytes);
  auto r = client.read_response();
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(r.body, limit_text);
}

TEST(HttpContinue, AnsweredOnlyOnceTheBodyWillBeRead) {
  TestServer server(limits_router());
  const std::string expect = "Expect: 100-continue\r\n";

  // Fits: the go-ahead comes, then the answer once the body is sent.
  {
    RawClient client(server.port());
    client.send("POST /small HTTP/1.1\r\nHost: localhost\r\n" + expect +
                "Content-Length: 5\r\n\r\n");
    EXPECT_EQ(client.read_until("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    client.send("hello");
    auto r = client.read_response();
    EXPECT_EQ(r.body, "read 5");
  }
  // Announced over the limit: 400 at once, no go-ahead, nothing read.
  {
    RawClient client(server.port());
    client.send("POST /small HTTP/1.1\r\nHost: localhost\r\n" + expect +
                "Content-Length: 2097152\r\n\r\n");
    auto r = client.read_response();
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, limit_text);
  }
  // Without Expect, an announced overflow is refused before any byte is sent
  // too (never 413).
  {
    RawClient client(server.port());
    client.send("POST /small HTTP/1.1\r\nHost: localhost\r\nContent-Length: 99999999\r\n\r\n");
    auto r = client.read_response();
    EXPECT_EQ(r.status, 400u);
  }
  // A handler that reads no body: no go-ahead, and the connection closes
  // after the answer rather than wait for a body nobody wants.
  {
    RawClient client(server.port());
    client.send("POST /ignores HTTP/1.1\r\nHost: localhost\r\n" + expect +
                "Content-Length: 5\r\n\r\n");
    auto r = client.read_response();
    EXPECT_EQ(r.body, "ignored");
    EXPECT_TRUE(client.closed_within(5s));
  }
}

TEST(HttpBody, AnUnreadBodyIsSkippedAndTheConnectionServesTheNextRequest) {
  TestServer server(limits_router());
  RawClient client(server.port());
  client.send(request("POST", "/ignores", {}, "some body the handler never reads") +
              request("POST", "/small", {}, "abc"));
  EXPECT_EQ(client.read_response().body, "ignored");
  EXPECT_EQ(client.read_response().body, "read 3");
}

TEST(HttpHeaderLimit, SixtyFourKibibytesOfHeader) {
  TestServer server(limits_router());
  auto cookie = [](std::size_t n) { return "Cookie: c=" + std::string(n, 'k') + "\r\n"; };
  EXPECT_EQ(exchange(server.port(), request("GET", "/", cookie(60 * 1024))).status, 200u);
  EXPECT_EQ(exchange(server.port(), request("GET", "/", cookie(70 * 1024))).status, 431u);
}

TEST(HttpTimeouts, SilentClientsAreDisconnected) {
  api::ServerOptions options;
  options.header_timeout = 300ms;
  options.body_idle_timeout = 300ms;
  options.keep_alive_timeout = 300ms;
  TestServer server(limits_router(), options);

  // Half a header, then silence.
  {
    RawClient client(server.port());
    client.send("GET / HTTP/1.1\r\nHost: loc");
    EXPECT_TRUE(client.closed_within(10s));
  }
  // Half a body, then silence.
  {
    RawClient client(server.port());
    client.send("POST /small HTTP/1.1\r\nHost: localhost\r\nContent-Length: 10\r\n\r\nabc");
    EXPECT_TRUE(client.closed_within(10s));
  }
  // An idle keep-alive connection after one answer.
  {
    RawClient client(server.port());
    client.send(request("GET", "/"));
    EXPECT_EQ(client.read_response().status, 200u);
    EXPECT_TRUE(client.closed_within(10s));
  }
}

TEST(HttpTimeouts, ABodyThatKeepsComingIsNotCutOff) {
  api::ServerOptions options;
  options.body_idle_timeout = 400ms;
  TestServer server(limits_router(), options);
  RawClient client(server.port());
  client.send("POST /small HTTP/1.1\r\nHost: localhost\r\nContent-Length: 6\r\n\r\n");
  // Longer in all than the idle timeout, never idle that long.
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(150ms);
    client.send("z");
  }
  EXPECT_EQ(client.read_response().body, "read 6");
}

// At the cap, busy connections (whose requests came whole and are being
// answered) keep their places: a new one is closed at once, and is served
// again once a place is free.
TEST(HttpConnections, ConnectionsOverTheCapAreClosedAtOnceWhenNoneIsIdle) {
  api::Pool pool(2);
  std::promise<void> first_started;
  std::promise<void> second_started;
  std::promise<void> release_first;
  std::promise<void> release_second;
  // Each held request waits on the pool until released.
  auto held = [&pool](std::promise<void>& started, std::promise<void>& release) {
    return [&pool, &started, &release](api::Request&) -> boost::asio::awaitable<api::Result> {
      auto job = [&]() -> std::expected<int, api::error::ApiError> {
        started.set_value();
        release.get_future().wait();
        return 0;
      };
      (void)co_await api::run_on(pool, job);
      co_return api::Response::text(http::status::ok, "text/plain", "released");
    };
  };
  auto router = limits_router();
  router->add("/first", verb::get, held(first_started, release_first));
  router->add("/second", verb::get, held(second_started, release_second));
  api::ServerOptions options;
  options.max_connections = 2;
  TestServer server(router, options);
  RawClient first(server.port());
  RawClient second(server.port());
  first.send(request("GET", "/first"));
  second.send(request("GET", "/second"));
  first_started.get_future().wait();
  second_started.get_future().wait();
  RawClient third(server.port());
  EXPECT_TRUE(third.closed_within(10s));

  // Once one goes, a new one is served again.
  release_first.set_value();
  EXPECT_EQ(first.read_response().body, "released");
  first.close();
  for (int attempt = 0;; ++attempt) {
    RawClient again(server.port());
    boost::system::error_code ec;
    again.send(request("GET", "/"));
    try {
      EXPECT_EQ(again.read_response().status, 200u);
      break;
    } catch (const std::exception&) {
      ASSERT_LT(attempt, 200) << "the freed place never came back";
      std::this_thread::sleep_for(20ms);
    }
  }
  release_second.set_value();
  EXPECT_EQ(second.read_response().body, "released");
}

// The descriptors asked for are the connections and the reserve besides; a
// sum past the largest size_t stays the largest, so that a cap set to "no
// limit" asks for every descriptor there is rather than a handful.
TEST(HttpConnections, TheDescriptorsWantedNeverWrap) {
  constexpr auto most = std::numeric_limits<std::size_t>::max();
  struct Case {
    std::size_t max_connections;
    std::size_t descriptor_reserve;
    std::size_t wanted;
  } cases[] = {
      {1024, 256, 1280}, {most - 256, 256, most}, {most - 100, 256, most},
      {most, 256, most}, {256, most, most},
  };
  for (const auto& c : cases) {
    api::ServerOptions options;
    options.max_connections = c.max_connections;
    options.descriptor_reserve = c.descriptor_reserve;
    EXPECT_EQ(api::descriptors_wanted(options), c.wanted)
        << c.max_connections << " + " << c.descriptor_reserve;
  }
}

// Whether a fresh client's GET is answered (within a bounded wait); false
// when its connection is closed instead.
bool fresh_get_answered(std::uint16_t port) {
  try {
    RawClient client(port);
    client.send(request("GET", "/"));
    return client.read_response().status == 200;
  } catch (const std::exception&) {
    return false;
  }
}

// Keeps writing to a set of connections on a thread of its own, as a local
// process holding the server's places would, and notes which of them the
// server has closed (a write then fails).
class Trickler {
 public:
  Trickler(std::vector<std::unique_ptr<RawClient>>& clients, std::string piece)
      : clients_(clients), closed_(clients.size()), piece_(std::move(piece)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        for (std::size_t i = 0; i < clients_.size(); ++i) {
          if (closed_[i]) continue;
          boost::system::error_code ec;
          boost::asio::write(clients_[i]->socket(), boost::asio::buffer(piece_), ec);
          if (ec) closed_[i] = true;
        }
        std::this_thread::sleep_for(50ms);
      }
    });
  }
  ~Trickler() {
    stop_ = true;
    thread_.join();
  }
  Trickler(const Trickler&) = delete;
  Trickler& operator=(const Trickler&) = delete;

  // True once connection `i` is seen closed, waiting up to `timeout`.
  bool closed_within(std::size_t i, std::chrono::milliseconds timeout) const {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (!closed_[i] && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(10ms);
    return closed_[i];
  }

 private:
  std::vector<std::unique_ptr<RawClient>>& clients_;
  std::vector<std::atomic<bool>> closed_;
  std::string piece_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One local process may open as many connections as there are places and
// keep each of them sending an unfinished request: a head a byte at a time,
// or a body announced large and sent above the minimum rate. At the cap, the
// connection whose request has been unfinished longest makes room, so a fresh
// client is still answered; the newer unfinished ones go on.
TEST(HttpConnections, AtTheCapTheOldestUnfinishedRequestMakesRoomForAFreshClient) {
  struct Case {
    std::string name;
    std::string start;  // what each holder sends first
    std::string piece;  // then again and again, every 50 ms
  } cases[] = {
      {"unfinished heads", "GET / HTTP/1.1\r\nHost: localhost\r\nX-Slow: ", "s"},
      {"bodies above the minimum rate",
       "POST /small HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1000000\r\n\r\n",
       std::string(100, 'b')},  // 2,000 bytes a second
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api::ServerOptions options;
    options.max_connections = 4;
    // Longer than the setting up below: no holder is cut off for its pace
    // before the fresh client comes, so only making room can admit it.
    options.body_grace = 2s;
    options.body_min_rate = 1000;
    TestServer server(limits_router(), options);
    std::vector<std::unique_ptr<RawClient>> holders;
    for (std::size_t i = 0; i < options.max_connections; ++i) {
      holders.push_back(std::make_unique<RawClient>(server.port()));
      holders.back()->send(c.start + c.piece);
      // Each begins its request after the one before, so their age is known.
      std::this_thread::sleep_for(50ms);
    }
    Trickler trickler(holders, c.piece);
    // Long enough for the server to read what each holder sent.
    std::this_thread::sleep_for(300ms);

    EXPECT_TRUE(fresh_get_answered(server.port()));
    EXPECT_TRUE(trickler.closed_within(0, 5s)) << "the oldest unfinished request kept its place";
    EXPECT_FALSE(trickler.closed_within(holders.size() - 1, 300ms))
        << "the newest unfinished request lost its place";
  }
}

// At the cap, a new connection takes the place of the idle keep-alive one
// that was active least recently; the others keep theirs. A connection counts
// as idle from when its answer goes out, so a newcomer that arrives as soon as
// the client has read the answers is admitted at once.
TEST(HttpConnections, AtTheCapTheIdlestKeepAliveConnectionMakesRoom) {
  api::ServerOptions options;
  options.max_connections = 2;
  TestServer server(limits_router(), options);
  RawClient older(server.port());
  older.send(request("GET", "/"));
  EXPECT_EQ(older.read_response().status, 200u);
  RawClient newer(server.port());
  newer.send(request("GET", "/"));
  EXPECT_EQ(newer.read_response().status, 200u);
  // `older` has been idle longest.

  RawClient third(server.port());
  third.send(request("GET", "/"));
  EXPECT_EQ(third.read_response().status, 200u);
  EXPECT_TRUE(older.closed_within(10s)) << "older not closed";
  newer.send(request("GET", "/"));
  EXPECT_EQ(newer.read_response().status, 200u);

  // Now `third` is the idlest: the next one takes its place.
  RawClient fourth(server.port());
  fourth.send(request("GET", "/"));
  EXPECT_EQ(fourth.read_response().status, 200u);
  EXPECT_TRUE(third.closed_within(10s)) << "third not closed";
  newer.send(request("GET", "/"));
  EXPECT_EQ(newer.read_response().status, 200u);
}

// Sends a byte whenever the connection has stayed open for 20 ms, until the
// server closes it (true) or 10 s pass (false).
bool trickled_until_closed(RawClient& client) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < give_up) {
    boost::system::error_code ec;
    boost::asio::write(client.socket(), boost::asio::buffer("z", 1), ec);
    if (ec || client.closed_within(20ms)) return true;
  }
  return false;
}

// A body that keeps coming, but too slowly, is cut off once its grace time
// has passed: its connection cannot be held for ever a byte at a time.
TEST(HttpTimeouts, ABodyBelowTheMinimumRateIsCutOff) {
  api::ServerOptions options;
  options.body_grace = 200ms;
  options.body_min_rate = 1000;
  TestServer server(limits_router(), options);
  RawClient client(server.port());
  client.send("POST /small HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100000\r\n\r\n");
  // Far below 1,000 a second, never idle long.
  EXPECT_TRUE(trickled_until_closed(client)) << "the trickled body was never cut off";
}

// The rate is judged over the recent past: a body that came fast and then
// stalls, or trickles, is cut off within the rate window, whatever it earned
// before; a pause shorter than the window is no fault.
TEST(HttpTimeouts, TheMinimumRateIsJudgedOverTheRecentPast) {
  api::ServerOptions options;
  options.body_grace = 100ms;
  options.body_min_rate = 1000;
  const std::string fast(200'000, 'f');  // 200 s at the minimum rate

  // Stalls after the fast start: a byte whenever 20 ms pass.
  {
    options.body_rate_window = 300ms;
    TestServer server(limits_router(), options);
    RawClient client(server.port());
    client.send("POST /small HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1000000\r\n\r\n" +
                fast);
    EXPECT_TRUE(trickled_until_closed(client)) << "the stalled body kept its connection";
  }
  // Pauses for a fraction of the window, then comes whole.
  {
    options.body_rate_window = 5s;
    TestServer server(limits_router(), options);
    RawClient client(server.port());
    client.send("POST /small HTTP/1.1\r\nHost: localhost\r\nContent-Length: 400000\r\n\r\n" + fast);
    std::this_thread::sleep_for(500ms);
    client.send(fast);
    EXPECT_EQ(client.read_response().body, "read 400000");
  }
}

// A request head gets its time in all, from the connection's acceptance,
// however it trickles in.
TEST(HttpTimeouts, AHeadTrickledInIsCutOffAtItsDeadline) {
  api::ServerOptions options;
  options.header_timeout = 300ms;
  TestServer server(limits_router(), options);
  RawClient client(server.port());
  const std::string head = "GET / HTTP/1.1\r\nHost: localhost\r\nX-Slow: " + std::string(2000, 's');
  bool closed = false;
  for (std::size_t i = 0; i < head.size() && !closed; ++i) {
    boost::system::error_code ec;
    boost::asio::write(client.socket(), boost::asio::buffer(&head[i], 1), ec);
    closed = ec || client.closed_within(10ms);
  }
  EXPECT_TRUE(closed) << "the trickled head was never cut off";
}

// A request whose blocking job ends only after its server is gone: the job
// then resumes the request's coroutine on a strand of the stopped server, and
// drops it, on the pool's thread. (The route tests' servers go while the
// automation's and the activity log's threads may still be finishing such a
// step.)
TEST(HttpTestServer, AJobThatEndsAfterItsServerIsGoneFindsItShutDown) {
  api::Pool pool(1);
  std::promise<void> started;
  std::promise<void> release;
  auto router = std::make_shared<api::Router>();
  router->add("/slow", verb::get, [&](api::Request&) -> boost::asio::awaitable<api::Result> {
    auto job = [&]() -> std::expected<int, api::error::ApiError> {
      started.set_value();
      release.get_future().wait();
      return 0;
    };
    (void)co_await api::run_on(pool, job);
    co_return api::Response::text(http::status::ok, "text/plain", "late");
  });
  auto server = std::make_unique<TestServer>(router);
  RawClient client(server->port());
  client.send(request("GET", "/slow"));
  started.get_future().wait();
  server.reset();
  release.set_value();
  EXPECT_TRUE(client.closed_within(10s));
}

// A blocking job, and all it holds, is gone by the time its caller goes on:
// what the caller lets go of next (the App, the last reference of a test's
// own) is never then dropped on the pool's thread, which may be one the App
// owns and joins when it is destroyed.
TEST(HttpBlockingJobs, AJobsCapturesAreReleasedBeforeItsCallerGoesOn) {
  api::Pool pool(1);
  auto router = std::make_shared<api::Router>();
  router->add("/job", verb::get, [&](api::Request&) -> boost::asio::awaitable<api::Result> {
    auto held = std::make_shared<int>(0);
    auto job = [held]() -> std::expected<int, api::error::ApiError> { return 0; };
    (void)co_await api::run_on(pool, std::move(job));
    co_return api::Response::text(http::status::ok, "text/plain", std::to_string(held.use_count()));
  });
  TestServer server(router);
  RawClient client(server.port());
  for (int i = 0; i < 200; ++i) {
    client.send(request("GET", "/job"));
    ASSERT_EQ(client.read_response().body, "1") << "request " << i;
  }
}

// Records what is logged, with level and logger name.
class LogRecords {
 public:
  LogRecords() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
    sink_->set_pattern("%l|%n|%v");
    quillow_server::log::set_sinks({sink_});
  }
  ~LogRecords() {
    quillow_server::log::set_sinks({std::make_shared<spdlog::sinks::stdout_sink_mt>()});
  }
  std::vector<std::string> lines() const { return sink_->last_formatted(); }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

TEST(HttpHandlerFailures, AnExceptionBecomesOneLogged500AndTheServerGoesOn) {
  LogRecords log;
  api::Pools pools;
  auto router = std::make_shared<api::Router>();
  router->add("/async-throw", verb::get, [](api::Request&) -> boost::asio::awaitable<api::Result> {
    throw std::runtime_error("the handler broke");
    co_return api::Response::empty();
  });
  router->add("/pool-throw", verb::get,
              [&pools](api::Request&) -> boost::asio::awaitable<api::Result> {
                auto broken = []() -> api::Result { throw std::runtime_error("the body broke"); };
                co_return co_await api::run_on(pools.blocking, broken);
              });
  router->add("/internal", verb::get, [](api::Request&) -> boost::asio::awaitable<api::Result> {
    co_return std::unexpected(api::error::ApiError::internal("disk on fire"));
  });
  router->add("/missing", verb::get, [](api::Request&) -> boost::asio::awaitable<api::Result> {
    co_return std::unexpected(api::error::ApiError::not_found());
  });
  router->fallback(answer_text("fallback"));
  TestServer server(router);

  struct Case {
    std::string target;
    unsigned status;
    std::string body;
    std::vector<std::string> logged;
  } cases[] = {
      {"/async-throw",
       500,
       R"({"error":"request handler failed: the handler broke"})",
       {"error|quillow_server::api::error|request handler failed: the handler broke\n"}},
      {"/pool-throw",
       500,
       R"({"error":"blocking task failed: the body broke"})",
       {"error|quillow_server::api::error|blocking task failed: the body broke\n"}},
      {"/internal",
       500,
       R"({"error":"disk on fire"})",
       {"error|quillow_server::api::error|disk on fire\n"}},
      {"/missing", 404, R"({"error":"Not Found"})", {}},
  };
  for (const auto& c : cases) {
    const auto before = log.lines().size();
    auto r = exchange(server.port(), request("GET", c.target));
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8") << c.target;
    auto lines = log.lines();
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
        c.logged)
        << c.target;
  }
  EXPECT_EQ(exchange(server.port(), request("GET", "/")).body, "fallback");
}

TEST(HttpBlockingPool, ABodyWaitingOnThePoolLeavesTheIoThreadFree) {
  static std::atomic<bool> released{false};
  static std::atomic<bool> ran_on_io_thread{false};
  api::Pools pools;
  auto router = std::make_shared<api::Router>();
  router->add("/slow", verb::get, [&pools](api::Request&) -> boost::asio::awaitable<api::Result> {
    const auto io_thread = std::this_thread::get_id();
    auto slow = [io_thread]() -> api::Result {
      if (std::this_thread::get_id() == io_thread) ran_on_io_thread = true;
      while (!released)
        std::this_thread::sleep_for(1ms);
      return api::Response::text(http::status::ok, "text/plain", "slow done");
    };
    auto result = co_await api::run_on(pools.blocking, slow);
    // Back on an I/O thread of the server after the wait.
    co_return result;
  });
  router->fallback(answer_text("quick"));
  // One I/O thread: a blocked one would stall the second request.
  TestServer server(router, {}, 1);

  RawClient slow(server.port());
  slow.send(request("GET", "/slow"));
  EXPECT_EQ(exchange(server.port(), request("GET", "/")).body, "quick");
  released = true;
  EXPECT_EQ(slow.read_response().body, "slow done");
  EXPECT_FALSE(ran_on_io_thread);
}

}  // namespace
