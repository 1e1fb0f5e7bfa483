// The memory budget of large request bodies: first come, first served, with a
// bounded wait; an upload that finds no room in time is answered 503 with
// Retry-After instead of hanging behind a stalled one.

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/strand.hpp>

#include "http/body_budget.hpp"
#include "http/http_testing.hpp"
#include "routes/table.hpp"
#include "serve/serve_app.hpp"

namespace {

using namespace std::chrono_literals;
using namespace quillow_testing;
namespace asio = boost::asio;
using quillow_server::api::BodyBudget;

// An io_context running on its own thread for as long as the fixture lives.
class Runtime {
 public:
  Runtime() : work_(io_.get_executor()), thread_([this] { io_.run(); }) {}
  ~Runtime() {
    work_.reset();
    io_.stop();
    thread_.join();
  }
  asio::io_context& io() { return io_; }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

// Asks `budget` for `bytes` on a strand of `io`; the future holds the bytes
// leased (kept alive in `leases`), or none when the wait ran out.
std::future<std::optional<std::size_t>> ask(asio::io_context& io, BodyBudget& budget,
                                            std::size_t bytes, std::chrono::milliseconds patience,
                                            std::vector<BodyBudget::Lease>& leases,
                                            std::mutex& leases_lock) {
  auto promise = std::make_shared<std::promise<std::optional<std::size_t>>>();
  auto future = promise->get_future();
  asio::co_spawn(
      asio::make_strand(io),
      [&budget, bytes, patience, promise, &leases, &leases_lock]() -> asio::awaitable<void> {
        auto lease = co_await budget.acquire(bytes, patience);
        if (!lease) {
          promise->set_value(std::nullopt);
          co_return;
        }
        const auto leased = lease->bytes();
        {
          std::lock_guard guard(leases_lock);
          leases.push_back(std::move(*lease));
        }
        promise->set_value(leased);
      },
      asio::detached);
  return future;
}

TEST(BodyBudget, AWaiterThatGivesUpLetsThoseBehindItThrough) {
  Runtime runtime;
  BodyBudget budget(10);
  std::vector<BodyBudget::Lease> leases;
  std::mutex leases_lock;

  EXPECT_EQ(ask(runtime.io(), budget, 6, 10s, leases, leases_lock).get(), 6u);
  // 8 do not fit while 6 are held; 4 would, but wait their turn behind 8.
  auto eight = ask(runtime.io(), budget, 8, 100ms, leases, leases_lock);
  auto four = ask(runtime.io(), budget, 4, 10s, leases, leases_lock);
  EXPECT_EQ(eight.get(), std::nullopt);
  // The 6 are still held: the 4 came through because the 8 left the queue.
  ASSERT_EQ(four.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(four.get(), 4u);
  EXPECT_EQ(budget.available(), 0u);

  // Given back, the budget serves the next one at once.
  {
    std::lock_guard guard(leases_lock);
    leases.clear();
  }
  EXPECT_EQ(budget.available(), 10u);
  EXPECT_EQ(ask(runtime.io(), budget, 10, 10ms, leases, leases_lock).get(), 10u);
}

// The head of a comment upload of `length` bytes, asking for the go-ahead
// when `expect` is set.
std::string upload_head(std::size_t length, bool expect = false) {
  return std::string("POST /api/comments HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
         "Content-Type: application/json\r\n" + (expect ? "Expect: 100-continue\r\n" : "") +
         "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

TEST(HttpUploadBudget, AnUploadThatFindsNoRoomInTimeIsAnswered503WithRetryAfter) {
  ServerFolders folders;
  api::ServerOptions options;
  options.body_budget = 2 << 20;
  options.body_budget_wait = 300ms;
  quillow_server::api::Pools pools;
  TestServer server(quillow_server::api::router(make_test_app(pools, folders)), options);

  // A stalled upload holds the whole budget: its go-ahead comes once it has
  // its share, then it sends a byte and stops.
  RawClient stalled(server.port());
  stalled.send(upload_head(2 << 20, /*expect=*/true));
  EXPECT_EQ(stalled.read_until("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  stalled.send("{");

  const std::size_t length = 3 << 19;  // 1.5 MiB: over the default limit, so it asks the budget
  const std::string body = "{}" + std::string(length - 2, ' ');
  RawClient waiting(server.port());
  waiting.send(upload_head(length) + body);
  auto busy = waiting.read_response();
  EXPECT_EQ(busy.status, 503u);
  EXPECT_EQ(busy.header("Retry-After"), "5");
  EXPECT_EQ(busy.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(
      busy.body,
      R"({"error":"the server is busy receiving other uploads; try again in a few seconds"})");

  // Once the stalled one goes, the next upload gets its share and is read (it
  // is no comment, so 400).
  stalled.close();
  unsigned status = 503;
  for (int attempt = 0; status == 503 && attempt < 50; ++attempt) {
    RawClient next(server.port());
    next.send(upload_head(length) + body);
    status = next.read_response().status;
  }
  EXPECT_EQ(status, 400u);
}

// The pace a body must keep, on a clock of its own: when each read came, and
// the deadline the next read gets.
TEST(BodyPace, TheDeadlineOfTheNextRead) {
  using quillow_server::api::BodyPace;
  using Clock = BodyPace::Clock;
  constexpr auto forever = Clock::duration::max();
  const BodyPace::Limits usual{.grace = 10s, .min_rate = 1000, .window = 30s, .idle_timeout = 60s};
  auto with = [&](auto change) {
    auto limits = usual;
    change(limits);
    return limits;
  };
  struct Read {
    Clock::duration at;
    std::size_t bytes;
  };
  struct Case {
    std::string name;
    BodyPace::Limits limits;
    std::vector<Read> reads;
    Clock::duration asked_at;
    std::optional<Clock::duration> deadline;  // none: the farthest time there is
  } cases[] = {
      {"the grace time before any byte", usual, {}, 0s, 10s},
      {"bytes during the grace earn on top of it", usual, {{0s, 5000}}, 0s, 15s},
      {"after the grace, each byte earns its time at the rate", usual, {{10s, 1000}}, 10s, 11s},
      {"what bytes earn ahead is capped at the window", usual, {{0s, 1'000'000}}, 0s, 30s},
      {"a window shorter than the grace leaves the grace whole",
       with([](auto& l) { l.window = 2s; }),
       {{0s, 1000}, {1s, 1000}},
       1s,
       10s},
      {"after that grace, the shorter window caps what bytes earn",
       with([](auto& l) { l.window = 2s; }),
       {{10s, 1'000'000}},
       10s,
       12s},
      {"the idle timeout comes first when it is shorter",
       with([](auto& l) { l.idle_timeout = 5s; }),
       {{0s, 1000}},
       0s,
       5s},
      {"no minimum rate: the idle timeout alone",
       with([](auto& l) { l.min_rate = 0; }),
       {{0s, 1}},
       100s,
       160s},
      {"times too far ahead are the farthest there is, not wrapped into the past",
       {.grace = forever, .min_rate = 1, .window = forever, .idle_timeout = forever},
       {{0s, 65536}},
       1s,
       std::nullopt},
  };
  const auto start = Clock::now();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BodyPace pace(c.limits, start);
    for (const auto& read : c.reads)
      pace.received(read.bytes, start + read.at);
    const auto deadline = pace.deadline(start + c.asked_at);
    // In milliseconds after the start, to read on a failure.
    auto ms = [](Clock::duration d) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    if (c.deadline)
      EXPECT_EQ(ms(deadline - start), ms(*c.deadline));
    else
      EXPECT_EQ(deadline, Clock::time_point::max());
  }
}

}  // namespace
