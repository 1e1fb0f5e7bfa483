#include "http/body_budget.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <boost/asio/steady_timer.hpp>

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

asio::awaitable<std::optional<BodyBudget::Lease>> BodyBudget::acquire(
    std::size_t bytes, std::chrono::steady_clock::duration patience) {
  bytes = std::min(bytes, total_);
  {
    std::lock_guard guard(lock_);
    if (waiters_.empty() && available_ >= bytes) {
      available_ -= bytes;
      co_return Lease(this, bytes);
    }
  }
  auto executor = co_await asio::this_coro::executor;
  // The timer and both ways of waking run on the caller's executor, so the
  // timer is only ever touched from there.
  asio::steady_timer timer(executor, patience);
  auto waiter = std::make_shared<Waiter>(Waiter{.bytes = bytes, .wake = {}, .settled = false});
  // A named initiation, as scripts/check-co-await.sh requires of what an
  // awaiting statement passes.
  auto initiate = [this, waiter, executor, &timer](auto handler) {
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    waiter->wake = [shared, executor](bool taken) {
      auto resume = asio::get_associated_executor(*shared, executor);
      asio::post(resume, [shared, taken] { std::move (*shared)(taken); });
    };
    {
      std::lock_guard guard(lock_);
      // Freed while this request was getting ready to wait: take it now.
      if (waiters_.empty() && available_ >= waiter->bytes) {
        available_ -= waiter->bytes;
        waiter->settled = true;
      } else {
        waiters_.push_back(waiter);
      }
    }
    if (waiter->settled) {
      waiter->wake(true);
      return;
    }
    timer.async_wait([this, waiter](const boost::system::error_code& ec) {
      if (!ec) give_up(waiter);
    });
  };
  const bool taken = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(
      initiate, asio::use_awaitable);
  timer.cancel();
  if (!taken) co_return std::nullopt;
  co_return Lease(this, bytes);
}

void BodyBudget::take_for_waiters(Woken& woken) {
  while (!waiters_.empty() && waiters_.front()->bytes <= available_) {
    available_ -= waiters_.front()->bytes;
    waiters_.front()->settled = true;
    woken.push_back(std::move(waiters_.front()));
    waiters_.pop_front();
  }
}

void BodyBudget::release(std::size_t bytes) {
  Woken woken;
  {
    std::lock_guard guard(lock_);
    available_ += bytes;
    take_for_waiters(woken);
  }
  for (auto& waiter : woken)
    waiter->wake(true);
}

void BodyBudget::give_up(const std::shared_ptr<Waiter>& waiter) {
  Woken woken;
  {
    std::lock_guard guard(lock_);
    // Its bytes were taken for it just before the timer ran out.
    if (waiter->settled) return;
    waiter->settled = true;
    std::erase(waiters_, waiter);
    // It may have been the one at the front that the others waited behind.
    take_for_waiters(woken);
  }
  waiter->wake(false);
  for (auto& w : woken)
    w->wake(true);
}

std::size_t BodyBudget::available() const {
  std::lock_guard guard(lock_);
  return available_;
}

namespace {

using Clock = BodyPace::Clock;

// `at` + `span` (neither before the clock's epoch nor negative), or the
// farthest time there is when the sum cannot be represented.
Clock::time_point later(Clock::time_point at, Clock::duration span) {
  if (span >= Clock::time_point::max() - at) return Clock::time_point::max();
  return at + span;
}

}  // namespace

BodyPace::BodyPace(const Limits& limits, Clock::time_point started)
    : limits_(limits), paid_until_(later(started, limits.grace)) {}

void BodyPace::received(std::size_t bytes, Clock::time_point now) {
  if (limits_.min_rate == 0) return;
  const auto ceiling = later(now, limits_.window);
  // Paid beyond the window already (the grace time): the bytes earn nothing
  // more, and take nothing away.
  if (paid_until_ >= ceiling) return;
  // Never more than the window, so the conversion cannot overflow.
  const auto seconds = static_cast<double>(bytes) / static_cast<double>(limits_.min_rate);
  const auto earned =
      seconds >= std::chrono::duration<double>(limits_.window).count()
          ? limits_.window
          : std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  paid_until_ = std::min(later(paid_until_, earned), ceiling);
}

Clock::time_point BodyPace::deadline(Clock::time_point now) const {
  const auto idle = later(now, limits_.idle_timeout);
  if (limits_.min_rate == 0) return idle;
  return std::min(idle, paid_until_);
}

}  // namespace quillow_server::api
