/*
 * Leases are counted against available_ under lock_; a request that cannot be served at once joins
 * waiters_ with a wake callback, and release hands freed bytes to waiters strictly from the front,
 * so a large waiter is never overtaken by smaller ones behind it.
 */
#include "api/body_budget.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace quillow_server::api {

BodyBudget::BodyBudget(std::size_t bytes) : total_(bytes), available_(bytes) {}

BodyBudget::Lease::Lease(Lease&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

BodyBudget::Lease& BodyBudget::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    if (budget_ != nullptr) budget_->release(bytes_);
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

BodyBudget::Lease::~Lease() {
  if (budget_ != nullptr) budget_->release(bytes_);
}

asio::awaitable<BodyBudget::Lease> BodyBudget::acquire(std::size_t bytes) {
  // Capped at the total, so a body larger than the whole budget still gets a lease instead of
  // waiting forever: a 600 MB request takes all 512 MB.
  bytes = std::min(bytes, total_);
  {
    std::lock_guard guard(lock_);
    // Taken at once only when no one waits, so a newcomer does not jump the queue even if its
    // bytes fit.
    if (waiters_.empty() && available_ >= bytes) {
      available_ -= bytes;
      co_return Lease(this, bytes);
    }
  }
  auto executor = co_await asio::this_coro::executor;
  // A named initiation, not a temporary of the co_await expression: GCC 12
  // destroys such temporaries twice.
  auto initiate = [this, bytes, executor](auto handler) {
    // The handler is moved into a shared_ptr because std::function needs a copyable callable.
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    std::function<void()> wake = [shared, executor] {
      auto resume = asio::get_associated_executor(*shared, executor);
      // Resumes by posting to the handler's executor, so the waiting coroutine does not run on the
      // stack of whichever thread released the bytes.
      asio::post(resume, [shared] { std::move (*shared)(); });
    };
    std::lock_guard guard(lock_);
    // Freed while this request was getting ready to wait: take it now.
    if (waiters_.empty() && available_ >= bytes) {
      available_ -= bytes;
      wake();
      return;
    }
    waiters_.push_back({bytes, std::move(wake)});
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(initiate,
                                                                        asio::use_awaitable);
  co_return Lease(this, bytes);
}

void BodyBudget::release(std::size_t bytes) {
  std::vector<std::function<void()>> woken;
  {
    std::lock_guard guard(lock_);
    available_ += bytes;
    // Wakes in queue order and stops at the first waiter that does not fit, even if a later,
    // smaller one would.
    while (!waiters_.empty() && waiters_.front().bytes <= available_) {
      available_ -= waiters_.front().bytes;
      woken.push_back(std::move(waiters_.front().wake));
      waiters_.pop_front();
    }
  }
  // Called after the lock is dropped; each wake only posts the resumption.
  for (auto& wake : woken)
    wake();
}

std::size_t BodyBudget::available() const {
  std::lock_guard guard(lock_);
  return available_;
}

BodyBudget& body_budget() {
  static BodyBudget budget(BodyBudget::server_bytes);
  return budget;
}

}  // namespace quillow_server::api
