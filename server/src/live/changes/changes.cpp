#include "changes/changes.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace quillow_server::changes {

namespace asio = boost::asio;

namespace detail {

// The ring and its bookkeeping. Sequence numbers grow forever; message `seq`
// lives in slot `seq % capacity` until a later send takes that slot.
class Channel {
 public:
  std::uint64_t subscribe(std::uint64_t& next) {
    std::lock_guard lock(mutex_);
    ++receivers_;
    next = tail_;
    return next_id_++;
  }

  // `next` is where the receiver stood: the messages it had still to read no
  // longer wait for it.
  void unsubscribe(std::uint64_t id, std::uint64_t next) {
    std::lock_guard lock(mutex_);
    --receivers_;
    waiters_.erase(id);
    for (std::uint64_t seq = std::max(next, oldest()); seq < tail_; ++seq)
      taken(ring_[seq % Changes::capacity]);
  }

  std::size_t held() {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const Slot& slot : ring_)
      count += slot.waiting > 0 ? 1 : 0;
    return count;
  }

  std::size_t waiting() {
    std::lock_guard lock(mutex_);
    return blocked_ + waiters_.size();
  }

  std::optional<Received> try_recv(std::uint64_t& next) {
    std::lock_guard lock(mutex_);
    return take(next);
  }

  Received recv(std::uint64_t& next) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (auto received = take(next)) return std::move(*received);
      ++blocked_;
      arrived_.wait(lock);
      --blocked_;
    }
  }

  // Registers `wake` to be called once something can be received by the
  // receiver `id` reading at `next`. Returns false (and keeps nothing) when
  // something can be received already.
  bool arm(std::uint64_t id, std::uint64_t next, std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    if (next < tail_ || closed_) return false;
    waiters_[id] = std::move(wake);
    return true;
  }

  void disarm(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    waiters_.erase(id);
  }

  std::expected<std::size_t, NoReceivers> send(Message message) {
    std::unordered_map<std::uint64_t, std::function<void()>> woken;
    std::size_t receivers = 0;
    {
      std::lock_guard lock(mutex_);
      if (receivers_ == 0) return std::unexpected(NoReceivers{std::move(message)});
      Slot& slot = ring_[tail_ % Changes::capacity];
      slot.message = std::move(message);
      slot.waiting = receivers_;
      ++tail_;
      receivers = receivers_;
      woken.swap(waiters_);
    }
    arrived_.notify_all();
    for (auto& [id, wake] : woken)
      wake();
    return receivers;
  }

  void close() {
    std::unordered_map<std::uint64_t, std::function<void()>> woken;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      woken.swap(waiters_);
    }
    arrived_.notify_all();
    for (auto& [id, wake] : woken)
      wake();
  }

 private:
  // REQUIRES: mutex_ held.
  std::optional<Received> take(std::uint64_t& next) {
    if (next < tail_) {
      const std::uint64_t first = oldest();
      if (next < first) {
        const std::uint64_t missed = first - next;
        next = first;
        return Received{Lagged{missed}};
      }
      Slot& slot = ring_[next % Changes::capacity];
      Message copy = slot.message;
      taken(slot);
      ++next;
      return Received{std::move(copy)};
    }
    if (closed_) return Received{Closed{}};
    return std::nullopt;
  }

  // A message and the number of receivers that have still to read it. Once
  // every receiver has its copy the data is let go: a board scene is
  // megabytes, and the ring would otherwise keep 64 of them for as long as
  // nothing else is sent. Receivers that subscribe later start at the end and
  // never read it; a receiver that falls behind past a slot lags as before.
  struct Slot {
    Message message;
    std::size_t waiting = 0;
  };

  // REQUIRES: mutex_ held. The sequence number of the oldest message the
  // ring still holds a slot for.
  std::uint64_t oldest() const { return tail_ > Changes::capacity ? tail_ - Changes::capacity : 0; }

  // REQUIRES: mutex_ held. One receiver is done with the slot's message.
  static void taken(Slot& slot) {
    if (slot.waiting == 0 || --slot.waiting > 0) return;
    // The event name is static text and stays; the data's memory is freed.
    std::string().swap(slot.message.data);
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::size_t blocked_ = 0;  // receivers blocked in `recv`
  std::array<Slot, Changes::capacity> ring_;
  std::uint64_t tail_ = 0;  // sequence number of the next message sent
  std::size_t receivers_ = 0;
  std::uint64_t next_id_ = 1;
  bool closed_ = false;
  std::unordered_map<std::uint64_t, std::function<void()>> waiters_;
};

// Shared by every copy of one Changes; its end is the end of the channel.
class SenderToken {
 public:
  SenderToken() : channel(std::make_shared<Channel>()) {}
  SenderToken(const SenderToken&) = delete;
  SenderToken& operator=(const SenderToken&) = delete;
  ~SenderToken() { channel->close(); }

  const std::shared_ptr<Channel> channel;
};

}  // namespace detail

static_assert((Changes::capacity & (Changes::capacity - 1)) == 0 && Changes::capacity > 0,
              "the ring's capacity is a non-zero power of two");

Changes::Changes(std::string_view event)
    : sender_(std::make_shared<detail::SenderToken>()), event_(event) {}

void Changes::notify() const {
  (void)send(Message{event_, "{}"});
}

std::expected<std::size_t, NoReceivers> Changes::send(Message message) const {
  return sender_->channel->send(std::move(message));
}

std::size_t Changes::held() const {
  return sender_->channel->held();
}

std::size_t Changes::waiting() const {
  return sender_->channel->waiting();
}

Receiver Changes::subscribe() const {
  std::uint64_t next = 0;
  const std::uint64_t id = sender_->channel->subscribe(next);
  return Receiver(sender_->channel, id, next);
}

Receiver::Receiver(std::shared_ptr<detail::Channel> channel, std::uint64_t id, std::uint64_t next)
    : channel_(std::move(channel)), id_(id), next_(next) {}

Receiver::Receiver(Receiver&& other) noexcept
    : channel_(std::move(other.channel_)), id_(other.id_), next_(other.next_) {}

Receiver& Receiver::operator=(Receiver&& other) noexcept {
  if (this != &other) {
    if (channel_) channel_->unsubscribe(id_, next_);
    channel_ = std::move(other.channel_);
    id_ = other.id_;
    next_ = other.next_;
  }
  return *this;
}

Receiver::~Receiver() {
  if (channel_) channel_->unsubscribe(id_, next_);
}

std::optional<Received> Receiver::try_recv() {
  return channel_->try_recv(next_);
}

Received Receiver::recv() {
  return channel_->recv(next_);
}

namespace {

// What a waiting coroutine shares with the sender that wakes it. The timer
// lives in the coroutine's frame; `timer` is cleared before it goes away.
struct WaitState {
  std::mutex mutex;
  asio::steady_timer* timer = nullptr;
};

}  // namespace

asio::awaitable<Received> Receiver::async_recv() {
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    if (auto received = try_recv()) co_return std::move(*received);

    // Park on a timer that never expires by itself; a sender wakes the wait by
    // cancelling it on the coroutine's executor. The timer and the waiter are
    // set up under the state's mutex inside the initiation, so a wake posted
    // from another thread cannot touch the timer before the wait is armed.
    asio::steady_timer timer(executor, asio::steady_timer::time_point::max());
    auto state = std::make_shared<WaitState>();
    struct Cleanup {
      detail::Channel& channel;
      std::uint64_t id;
      WaitState& state;
      ~Cleanup() {
        channel.disarm(id);
        std::lock_guard lock(state.mutex);
        state.timer = nullptr;
      }
    } cleanup{*channel_, id_, *state};

    // A named initiation, as scripts/check-co-await.sh requires of what an
    // awaiting statement passes.
    auto initiate = [&](auto handler) {
      std::lock_guard lock(state->mutex);
      state->timer = &timer;
      auto wake = [state, executor] {
        asio::post(executor, [state] {
          std::lock_guard inner(state->mutex);
          if (state->timer != nullptr) state->timer->cancel();
        });
      };
      if (!channel_->arm(id_, next_, std::move(wake)))
        timer.expires_at(asio::steady_timer::time_point::min());
      timer.async_wait(
          [h = std::move(handler)](const boost::system::error_code&) mutable { std::move(h)(); });
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(initiate,
                                                                          asio::use_awaitable);
  }
}

}  // namespace quillow_server::changes
