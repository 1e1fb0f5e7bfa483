#include "transcripts/follow.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "log/log.hpp"
#include "transcripts/watch_transcripts.hpp"

namespace quillow_server::transcripts::follow {

namespace {

namespace asio = boost::asio;

using WatchResult = std::expected<watch::Watcher, watch::WatchError>;

constexpr std::chrono::seconds tick_period{1};

// What the worker hands back to the task. Touched only on the task's strand.
struct Worker {
  bool ended = false;
  std::optional<WatchResult> watcher;  // when the worker did not fail
  std::string failure;                 // when it did
  asio::steady_timer* ticker = nullptr;
};

asio::awaitable<void> run(std::filesystem::path projects, std::shared_ptr<tail::Tail> tail,
                          std::function<void()> on_change, asio::any_io_executor blocking) {
  const auto strand = co_await asio::this_coro::executor;
  asio::steady_timer ticker(strand);
  auto worker = std::make_shared<Worker>();
  worker->ticker = &ticker;
  struct Detach {
    Worker& worker;
    ~Detach() { worker.ticker = nullptr; }
  } detach{*worker};

  asio::post(blocking, [worker, strand, projects, tail, on_change] {
    std::optional<WatchResult> watcher;
    std::string failure;
    try {
      // The watcher starts first, so that changes made during the first read
      // are not lost: their batch waits for the read on the batch lock.
      watcher = watch_transcripts(projects, tail, on_change);
      tail->read_all();
    } catch (const std::exception& e) {
      failure = e.what();
      watcher.reset();
    } catch (...) {
      failure = "unknown failure";
      watcher.reset();
    }
    asio::post(strand,
               [worker, watcher = std::move(watcher), failure = std::move(failure)]() mutable {
                 worker->ended = true;
                 worker->watcher = std::move(watcher);
                 worker->failure = std::move(failure);
                 if (worker->ticker != nullptr) worker->ticker->cancel();
               });
  });

  auto next_tick = asio::steady_timer::clock_type::now();
  while (!worker->ended) {
    if (asio::steady_timer::clock_type::now() >= next_tick) {
      on_change();
      next_tick += tick_period;
      continue;
    }
    ticker.expires_at(next_tick);
    boost::system::error_code ignored;
    co_await ticker.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  on_change();

  const auto logger = log::logger("quillow_server::transcripts::follow");
  std::optional<watch::Watcher> held;
  if (!worker->watcher) {
    logger->error("transcripts not read: {}", worker->failure);
  } else if (!*worker->watcher) {
    logger->error("transcripts not watched, only read once: {}",
                  worker->watcher->error().display());
  } else {
    held.emplace(std::move(**worker->watcher));
  }
  worker->watcher.reset();

  // Parked for good: the watcher held here runs until the process ends.
  for (;;) {
    ticker.expires_at(asio::steady_timer::time_point::max());
    boost::system::error_code ignored;
    co_await ticker.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
}

}  // namespace

asio::awaitable<void> follow(std::filesystem::path projects, std::shared_ptr<tail::Tail> tail,
                             std::function<void()> on_change, asio::any_io_executor blocking) {
  // The task and the worker's hand-back run on one strand, so the ticker is
  // never touched from two threads at once.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_await asio::co_spawn(
      strand, run(std::move(projects), std::move(tail), std::move(on_change), std::move(blocking)),
      asio::use_awaitable);
}

}  // namespace quillow_server::transcripts::follow
