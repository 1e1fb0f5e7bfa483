// The event stream over real HTTP: format, keep-alive, lag, and the receiver
// of a client that went away.

#include <gtest/gtest.h>

#include <thread>

#include "http/events.hpp"
#include "http_testing.hpp"

namespace {

using namespace quillow_testing;
using namespace std::chrono_literals;
using boost::beast::http::verb;
namespace changes = quillow_server::changes;
namespace events = quillow_server::api::events;

std::shared_ptr<api::Router> events_router(const changes::Changes& broadcast) {
  auto router = std::make_shared<api::Router>();
  router->add("/api/events", verb::get,
              [broadcast](api::Request& request) -> boost::asio::awaitable<api::Result> {
                co_return events::events(request, broadcast);
              });
  router->fallback(answer_text("fallback"));
  return router;
}

// Sends until the stream's receiver exists (it subscribes when the answer
// starts); the messages sent meanwhile reach nobody.
void wait_for_receivers(const changes::Changes& broadcast, std::size_t count) {
  for (int i = 0; i < 1000; ++i) {
    auto probe = broadcast.subscribe();  // so that the send below is counted
    auto sent = broadcast.send({"probe", "{}"});
    if (sent && *sent >= count + 1) return;
    std::this_thread::sleep_for(5ms);
  }
  FAIL() << "the stream never subscribed";
}

// What EventSource sends with every request.
constexpr std::string_view kAskStream = "Accept: text/event-stream\r\n";

// Opens a stream and reads its header.
std::unique_ptr<RawClient> open_stream(std::uint16_t port, HttpResponse& header) {
  auto client = std::make_unique<RawClient>(port);
  client->send(request("GET", "/api/events", kAskStream));
  auto head = client->read_until("\r\n\r\n");
  header.status = static_cast<unsigned>(std::stoi(head.substr(9, 3)));
  auto find = [&](std::string_view name) {
    auto at = head.find(std::string(name) + ": ");
    if (at == std::string::npos) return std::string();
    auto end = head.find("\r\n", at);
    return head.substr(at + name.size() + 2, end - at - name.size() - 2);
  };
  header.headers = {{"Content-Type", find("Content-Type")},
                    {"Cache-Control", find("Cache-Control")},
                    {"Transfer-Encoding", find("Transfer-Encoding")}};
  return client;
}

std::unique_ptr<RawClient>& open_stream_into(std::vector<std::unique_ptr<RawClient>>& streams,
                                             std::uint16_t port, HttpResponse& header) {
  streams.push_back(open_stream(port, header));
  return streams.back();
}

// The event texts in a stretch of chunked body: the chunk framing stripped.
std::string unchunk(std::string raw) {
  std::string out;
  while (!raw.empty()) {
    auto line = raw.find("\r\n");
    if (line == std::string::npos) break;
    auto size = std::stoul(raw.substr(0, line), nullptr, 16);
    if (raw.size() < line + 2 + size + 2) break;
    out += raw.substr(line + 2, size);
    raw.erase(0, line + 2 + size + 2);
  }
  return out;
}

TEST(EventOf, MessagesAndLagReports) {
  changes::Changes broadcast("changed");
  const std::pair<changes::Received, std::string> cases[] = {
      {changes::Message{"changed", "{}"}, "event: changed\ndata: {}\n\n"},
      {changes::Message{"board-scene", R"({"id":"b","savedBy":"p"})"},
       "event: board-scene\ndata: {\"id\":\"b\",\"savedBy\":\"p\"}\n\n"},
      {changes::Message{"x", "a\nb\r\nc\rd"}, "event: x\ndata: a\ndata: b\ndata: c\ndata: d\n\n"},
      {changes::Message{"x", ""}, "event: x\ndata: \n\n"},
      {changes::Lagged{12}, "event: changed\ndata: {}\n\n"},
  };
  for (const auto& [item, text] : cases)
    EXPECT_EQ(events::event_of(broadcast, item), text);
}

TEST(EventStreamOverHttp, DeliversWhatIsSentAfterConnectingInOrder) {
  changes::Changes broadcast("changed");
  TestServer server(events_router(broadcast));
  HttpResponse header;
  std::vector<std::unique_ptr<RawClient>> streams;
  auto& client = *open_stream_into(streams, server.port(), header);
  EXPECT_EQ(header.status, 200u);
  EXPECT_EQ(header.header("Content-Type"), "text/event-stream");
  EXPECT_EQ(header.header("Cache-Control"), "no-cache");
  EXPECT_EQ(header.header("Transfer-Encoding"), "chunked");

  wait_for_receivers(broadcast, 1);
  // Whatever the probes delivered is before this mark.
  client.read_until("event: probe\ndata: {}\n\n\r\n");
  while (!client.read_some(50ms).empty()) {
  }

  broadcast.notify();
  broadcast.send({"board-scene", R"({"boardId":"b1","savedBy":"page"})"});
  auto text = unchunk(client.read_until("\"savedBy\":\"page\"}\n\n\r\n"));
  EXPECT_EQ(text,
            "event: changed\ndata: {}\n\n"
            "event: board-scene\ndata: {\"boardId\":\"b1\",\"savedBy\":\"page\"}\n\n");
}

TEST(EventStreamOverHttp, KeepAliveAfterSilenceOnly) {
  changes::Changes broadcast("changed");
  api::ServerOptions options;
  options.event_keep_alive = 300ms;
  TestServer server(events_router(broadcast), options);
  HttpResponse header;
  std::vector<std::unique_ptr<RawClient>> streams;
  auto& client = *open_stream_into(streams, server.port(), header);
  EXPECT_EQ(unchunk(client.read_until(":\n\n\r\n")), ":\n\n");

  // Events one after another, for three keep-alive times, hold it back.
  wait_for_receivers(broadcast, 1);
  std::string seen;
  const auto busy_until = std::chrono::steady_clock::now() + 3 * options.event_keep_alive;
  while (std::chrono::steady_clock::now() < busy_until) {
    broadcast.notify();
    seen += client.read_until("data: {}\n\n\r\n", 5s);
  }
  seen += client.read_some(50ms);
  EXPECT_EQ(unchunk(seen).find(":\n\n"), std::string::npos) << unchunk(seen);
}

TEST(EventStreamOverHttp, AReaderThatStopsGetsOneChangedThenTheNewest) {
  changes::Changes broadcast("changed");
  TestServer server(events_router(broadcast));
  HttpResponse header;
  std::vector<std::unique_ptr<RawClient>> streams;
  auto& client = *open_stream_into(streams, server.port(), header);
  wait_for_receivers(broadcast, 1);

  // Far more than the socket buffers hold, sent far faster than it drains.
  const int total = 1000;
  const std::string padding(16 * 1024, 'p');
  for (int i = 1; i <= total; ++i)
    broadcast.send({"m", "{\"n\":" + std::to_string(i) + ",\"pad\":\"" + padding + "\"}"});

  std::string raw = client.read_until("{\"n\":" + std::to_string(total) + ",", 60s);
  raw += client.read_until("\r\n", 5s);
  const std::string text = unchunk(raw);
  // The numbers in order, -1 for each "changed".
  std::vector<int> got;
  for (std::size_t at = 0; (at = text.find("event: ", at)) != std::string::npos; ++at) {
    auto name = text.substr(at + 7, text.find('\n', at) - at - 7);
    if (name == "m") {
      auto n = text.find("{\"n\":", at) + 5;
      got.push_back(std::stoi(text.substr(n, text.find(',', n) - n)));
    } else if (name == "changed") {
      got.push_back(-1);
    }
  }
  // Every skip is told by a "changed" right before it, and only skips are;
  // the stream ends with the newest messages, at least the 64 the broadcast
  // held.
  int lags = 0;
  int last = 0;
  bool told = false;
  std::size_t run = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] == -1) {
      ++lags;
      told = true;
      run = 0;
      continue;
    }
    EXPECT_EQ(got[i] != last + 1, told) << "message " << got[i] << " after " << last;
    told = false;
    last = got[i];
    ++run;
  }
  EXPECT_GE(lags, 1);
  EXPECT_EQ(last, total);
  EXPECT_GE(run, 64u);
  // Far fewer events than messages: nothing piled up for the slow reader.
  EXPECT_LT(got.size(), static_cast<std::size_t>(total));
}

TEST(EventStreamOverHttp, AClosedClientsReceiverIsDropped) {
  changes::Changes broadcast("changed");
  TestServer server(events_router(broadcast));
  {
    HttpResponse header;
    std::vector<std::unique_ptr<RawClient>> streams;
    auto& client = *open_stream_into(streams, server.port(), header);
    wait_for_receivers(broadcast, 1);
    client.close();
  }
  // Once the close is noticed, a send finds nobody.
  for (int i = 0;; ++i) {
    if (!broadcast.send({"changed", "{}"})) break;
    ASSERT_LT(i, 1000) << "the receiver was never dropped";
    std::this_thread::sleep_for(10ms);
  }
}

// Streams never end by themselves and are never idle, so the connection cap's
// eviction cannot make room among them: they have a cap of their own, below
// the connection cap, and at it the oldest stream is closed for the new one.
// However many streams come, fresh clients are served and the newest streams
// go on receiving.
TEST(EventStreamOverHttp, AtTheirCapTheOldestStreamMakesRoomAndOtherClientsAreServed) {
  changes::Changes broadcast("changed");
  auto router = events_router(broadcast);
  router->add("/api/favorites/x", verb::put, answer_text("favorite set"));
  struct Case {
    std::string name;
    std::size_t max_connections;
    std::size_t max_event_streams;
    std::size_t streams_kept;  // the newest streams that stay open
  } cases[] = {
      {"half the connections at most", 4, 256, 2},
      {"their own cap", 8, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api::ServerOptions options;
    options.max_connections = c.max_connections;
    options.max_event_streams = c.max_event_streams;
    TestServer server(router, options);
    // More streams than there are connections, one after another.
    const std::size_t opened = c.max_connections + 2;
    std::vector<std::unique_ptr<RawClient>> streams;
    for (std::size_t i = 0; i < opened; ++i) {
      HttpResponse header;
      open_stream_into(streams, server.port(), header);
      ASSERT_EQ(header.status, 200u) << "stream " << i;
    }
    for (std::size_t i = 0; i < opened - c.streams_kept; ++i)
      EXPECT_TRUE(streams[i]->closed_within(10s)) << "stream " << i << " still open";

    // Fresh clients are answered while the newest streams stay open.
    EXPECT_EQ(exchange(server.port(), request("GET", "/")).body, "fallback");
    EXPECT_EQ(exchange(server.port(), request("PUT", "/api/favorites/x")).body, "favorite set");
    wait_for_receivers(broadcast, c.streams_kept);
    broadcast.send({"board-scene", R"({"n":1})"});
    for (std::size_t i = opened - c.streams_kept; i < opened; ++i)
      streams[i]->read_until("event: board-scene\ndata: {\"n\":1}\n\n");
  }
}

TEST(EventStreamOverHttp, HeadAnswersTheHeaderAndSubscribesNothing) {
  changes::Changes broadcast("changed");
  TestServer server(events_router(broadcast));
  RawClient client(server.port());
  client.send(request("HEAD", "/api/events", kAskStream));
  auto r = client.read_response(/*head=*/true);
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header("Content-Type"), "text/event-stream");
  EXPECT_FALSE(broadcast.send({"changed", "{}"}).has_value());
  // The connection goes on serving requests.
  client.send(request("GET", "/"));
  EXPECT_EQ(client.read_response().body, "fallback");
}

}  // namespace
