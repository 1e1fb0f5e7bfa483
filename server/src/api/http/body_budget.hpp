#pragma once

// The server-wide budget for large request bodies in memory: a comment with
// attachments may be hundreds of megabytes, and a few of them at once must not
// take the machine's memory. A request asks for its size before its body is
// read and holds the lease until it is answered; a request that does not fit
// waits its turn (first come, first served) without holding a thread, for a
// bounded time.

#include "runtime/asio.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillow_server::api {

namespace asio = boost::asio;

class BodyBudget {
 public:
  explicit BodyBudget(std::size_t bytes);
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Bytes held by a request; given back when destroyed. The budget must
  // outlive its leases.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    ~Lease();
    std::size_t bytes() const { return bytes_; }

   private:
    friend class BodyBudget;
    Lease(BodyBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
    BodyBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
  };

  // Waits until `bytes` (at most the whole budget) are free and takes them;
  // none when they were not free within `patience` (the request then leaves
  // the queue, and those behind it move up). Resumes on the caller's
  // executor, which must be a strand or a single-threaded one. Thread-safe.
  asio::awaitable<std::optional<Lease>> acquire(std::size_t bytes,
                                                std::chrono::steady_clock::duration patience);

  // Bytes not leased now.
  std::size_t available() const;

 private:
  struct Waiter {
    std::size_t bytes;
    // Called once, with true when the bytes were taken for it.
    std::function<void(bool)> wake;
    bool settled = false;
  };
  using Woken = std::vector<std::shared_ptr<Waiter>>;

  void release(std::size_t bytes);
  void give_up(const std::shared_ptr<Waiter>& waiter);
  // REQUIRES: lock_ held. Takes the bytes of the waiters at the front that fit now.
  void take_for_waiters(Woken& woken);

  const std::size_t total_;
  mutable std::mutex lock_;
  std::size_t available_;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

// How long a request body may go on: the grace time first, then every byte
// earns the time it takes at the minimum rate. The time earned ahead is
// capped at the rate window, so the rate is judged over the recent past: a
// body that came fast and then stalls (or trickles) runs out within the
// window. The grace time is whole even when the window is shorter: the window
// bounds what bytes earn, never what was granted before them. Times too far
// ahead to be represented are the farthest there is.
class BodyPace {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    Clock::duration grace;
    // Bytes a second; 0 means no minimum rate (the idle timeout alone).
    std::size_t min_rate;
    Clock::duration window;
    // The longest pause between two reads, whatever was earned.
    Clock::duration idle_timeout;
  };

  BodyPace(const Limits& limits, Clock::time_point started);

  // `bytes` came at `now`.
  void received(std::size_t bytes, Clock::time_point now);

  // The time by which the next bytes must have come: before the idle timeout
  // and before the time earned runs out.
  Clock::time_point deadline(Clock::time_point now) const;

 private:
  Limits limits_;
  Clock::time_point paid_until_;
};

}  // namespace quillow_server::api
