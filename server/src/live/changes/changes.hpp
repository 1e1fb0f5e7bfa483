#pragma once

// The change broadcast: the one channel through which every part of the server
// says that something the web client shows has changed.
//
// A bounded ring of `capacity` (64) messages shared by every receiver. Senders
// never wait: when the ring is full the newest message takes the slot of the
// oldest one, and a receiver that had not read it yet is told how many it lost
// (`Lagged`). A receiver sees only what was sent after it subscribed, and a send
// made while nobody is subscribed is not stored at all. A message's data is
// kept only until every receiver that was subscribed when it was sent has read
// it (or gone): the ring does not hold on to megabytes of board scenes that
// everyone has seen.
//
// Thread safety: `Changes` is a cheap handle, copied freely; sending and
// subscribing are safe from any thread. A `Receiver` is used by one task or
// thread at a time.

#include "runtime/asio.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quillow_server::changes {

// One message. `event` is static text (a string literal such as "changed",
// "board-scene", "layout-saved", "session-started"); `data` is JSON text, "{}"
// for a plain change.
struct Message {
  std::string_view event;
  std::string data;

  friend bool operator==(const Message&, const Message&) = default;
};

// The receiver fell behind by more than the ring holds: `missed` messages are
// gone. Its next receive yields the oldest message still held. Receivers treat
// it as one plain change.
struct Lagged {
  std::uint64_t missed = 0;

  friend bool operator==(const Lagged&, const Lagged&) = default;
};

// Every sender is gone and the receiver has read all that remained.
struct Closed {
  friend bool operator==(const Closed&, const Closed&) = default;
};

using Received = std::variant<Message, Lagged, Closed>;

// A send found no receiver; the message is handed back, unsent and unstored.
struct NoReceivers {
  Message message;
};

namespace detail {
class Channel;
class SenderToken;
}  // namespace detail

// The receiving end of one subscription. Move-only.
class Receiver {
 public:
  Receiver(Receiver&&) noexcept;
  Receiver& operator=(Receiver&&) noexcept;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver();

  // Never blocks. The next message, a lag report or the end of the channel;
  // nullopt when nothing new has been sent yet.
  std::optional<Received> try_recv();

  // Blocks the calling thread until something can be received.
  Received recv();

  // Waits on the Asio runtime (without blocking its thread) until something can
  // be received. The coroutine resumes on its own executor. At most one wait
  // per receiver at a time; the receiver must outlive the wait.
  boost::asio::awaitable<Received> async_recv();

 private:
  friend class Changes;
  Receiver(std::shared_ptr<detail::Channel> channel, std::uint64_t id, std::uint64_t next);

  std::shared_ptr<detail::Channel> channel_;
  std::uint64_t id_ = 0;
  std::uint64_t next_ = 0;  // sequence number of the next message to read
};

// The sending side. Every copy sends into the same channel; the channel ends
// for its receivers when the last copy is gone.
class Changes {
 public:
  static constexpr std::size_t capacity = 64;

  // Creates the channel (with no receiver) and keeps `event`, a string
  // literal, as the name that `notify` sends. Infallible.
  explicit Changes(std::string_view event);

  // Sends {event, "{}"}. Never waits; when no receiver exists the message is
  // dropped silently.
  void notify() const;

  // Sends a message of the caller's own. Never waits. Returns the number of
  // receivers that will see it, or the message back when there are none.
  std::expected<std::size_t, NoReceivers> send(Message message) const;

  // A receiver of every message sent from now on, in send order.
  Receiver subscribe() const;

  // How many sent messages still hold their data: those that a receiver
  // subscribed at their sending has yet to read. For checks of memory use.
  std::size_t held() const;

  // How many receivers wait for a message now: blocked in `recv` or parked
  // in `async_recv`. For checks that a send comes while a receiver waits.
  std::size_t waiting() const;

  // The event name that `notify` sends.
  std::string_view event() const { return event_; }

 private:
  std::shared_ptr<detail::SenderToken> sender_;
  std::string_view event_;
};

}  // namespace quillow_server::changes
