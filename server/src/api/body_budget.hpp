#pragma once

// The server-wide budget for large request bodies in memory: a comment with
// attachments may be hundreds of megabytes, and a few of them at once must not
// take the machine's memory. A request asks for its size before its body is
// read and holds the lease until it is answered; a request that does not fit
// waits its turn (first come, first served) without holding a thread.

#include "runtime/asio.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quillow_server::api {

namespace asio = boost::asio;

class BodyBudget {
 public:
  // The server's budget.
  static constexpr std::size_t server_bytes = std::size_t{512} << 20;

  explicit BodyBudget(std::size_t bytes);
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Bytes held by a request; given back when destroyed.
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

  // Waits until `bytes` (at most the whole budget) are free and takes them.
  // Resumes on the caller's executor. Thread-safe.
  asio::awaitable<Lease> acquire(std::size_t bytes);

  // Bytes not leased now.
  std::size_t available() const;

 private:
  struct Waiter {
    std::size_t bytes;
    std::function<void()> wake;
  };
  void release(std::size_t bytes);

  const std::size_t total_;
  mutable std::mutex lock_;
  std::size_t available_;
  std::deque<Waiter> waiters_;
};

// The budget every large upload of this process shares.
BodyBudget& body_budget();

}  // namespace quillow_server::api
