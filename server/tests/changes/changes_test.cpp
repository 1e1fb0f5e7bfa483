/*
 * Tests a broadcast channel of named messages. Each receiver from subscribe gets every message
 * sent after it subscribed, in send order, through try_recv, a blocking recv or a coroutine's
 * async_recv. Copies of a Changes share one channel. notify sends the channel's own name with
 * empty object data. send returns how many receivers took the message, or hands the message back
 * when there were none. The ring keeps 64 messages, so a receiver further behind first gets a
 * Lagged count. held and waiting report how many messages' data are still kept and how many
 * receivers are blocked, which lets tests check release and time their sends.
 */
#include "changes/changes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/eventually.hpp"

namespace {

namespace asio = boost::asio;
using quillow_server::changes::Changes;
using quillow_server::changes::Closed;
using quillow_server::changes::Lagged;
using quillow_server::changes::Message;
using quillow_server::changes::Received;

// What notify sends on a channel named "changed": that name, with empty object data.
Received plain_change() {
  return Message{"changed", "{}"};
}

// A message reaches only the receivers that exist when it is sent. The first notify has nobody to
// keep it for, so it is gone.
TEST(Changes, NotifyWithoutReceiverIsLostForLaterSubscribers) {
  const Changes changes("changed");
  changes.notify();
  auto receiver = changes.subscribe();
  EXPECT_EQ(receiver.try_recv(), std::nullopt);
  changes.notify();
  EXPECT_EQ(receiver.try_recv(), plain_change());
  EXPECT_EQ(receiver.try_recv(), std::nullopt);
}

TEST(Changes, DirectSendWithoutReceiverHandsTheMessageBack) {
  const Changes changes("changed");
  // With no receiver subscribed, send fails and its error carries the unsent message back.
  auto sent = changes.send(Message{"board-scene", R"({"a":1})"});
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().message, (Message{"board-scene", R"({"a":1})"}));

  auto receiver = changes.subscribe();
  EXPECT_EQ(changes.send(Message{"board-scene", "{}"}), 1u);
}

TEST(Changes, EveryReceiverGetsEveryMessageInSendOrder) {
  const Changes changes("changed");
  const Changes clone = changes;  // a copy sends into the same channel
  auto first = changes.subscribe();
  auto second = clone.subscribe();
  changes.notify();
  ASSERT_TRUE(clone.send(Message{"session-started", R"({"id":"x"})"}));
  for (auto* receiver : {&first, &second}) {
    EXPECT_EQ(receiver->try_recv(), plain_change());
    EXPECT_EQ(receiver->try_recv(), Received(Message{"session-started", R"({"id":"x"})"}));
    EXPECT_EQ(receiver->try_recv(), std::nullopt);
  }
}

// 65 sends into a ring of 64 overwrite the first one, so the receiver is told it lost 1 and then
// reads 2 through 65. After it catches up, 200 notifies leave only the last 64 in the ring: 200 −
// 64 = 136 lost.
TEST(Changes, ReceiverThatFellBehindIsToldHowManyItLost) {
  const Changes changes("changed");
  auto slow = changes.subscribe();
  for (int i = 1; i <= 65; ++i)
    ASSERT_TRUE(changes.send(Message{"changed", std::to_string(i)}));
  EXPECT_EQ(slow.try_recv(), Received(Lagged{1}));
  for (int i = 2; i <= 65; ++i)
    EXPECT_EQ(slow.try_recv(), Received(Message{"changed", std::to_string(i)}));
  EXPECT_EQ(slow.try_recv(), std::nullopt);

  for (int i = 0; i < 200; ++i)
    changes.notify();
  EXPECT_EQ(slow.try_recv(), Received(Lagged{136}));
}

TEST(Changes, MessageDataIsLetGoOnceEveryReceiverHasIt) {
  const Changes changes("changed");
  const std::string scene(1 << 20, 's');
  auto first = changes.subscribe();
  auto second = changes.subscribe();
  auto leaving = std::optional(changes.subscribe());
  ASSERT_EQ(changes.send(Message{"board-scene", scene}), 3u);
  auto late = changes.subscribe();  // starts at the end: never needs it
  // Held counts messages whose data some receiver still has to read. The late receiver does not
  // count, since it subscribed after the send.
  EXPECT_EQ(changes.held(), 1u);

  EXPECT_EQ(first.try_recv(), Received(Message{"board-scene", scene}));
  EXPECT_EQ(changes.held(), 1u);
  leaving.reset();  // gone without reading it
  // Dropping an unread receiver does not free the message while second still needs it.
  EXPECT_EQ(changes.held(), 1u);
  EXPECT_EQ(second.try_recv(), Received(Message{"board-scene", scene}));
  // The last receiver that needed the message has read it, so its data is let go.
  EXPECT_EQ(changes.held(), 0u);
  EXPECT_EQ(late.try_recv(), std::nullopt);

  // A receiver that lags is still told so, and gets what the ring holds.
  for (int i = 1; i <= 66; ++i)
    ASSERT_TRUE(changes.send(Message{"changed", std::to_string(i)}));
  // 66 sends into a ring of 64 leave each of the three receivers 2 behind, and all 64 kept
  // messages are still unread.
  EXPECT_EQ(changes.held(), 64u);
  for (auto* receiver : {&first, &second, &late}) {
    EXPECT_EQ(receiver->try_recv(), Received(Lagged{2}));
    for (int i = 3; i <= 66; ++i)
      EXPECT_EQ(receiver->try_recv(), Received(Message{"changed", std::to_string(i)}));
  }
  EXPECT_EQ(changes.held(), 0u);

  // A receiver that leaves behind lets go of everything it had still to read.
  auto reader = changes.subscribe();
  ASSERT_TRUE(changes.send(Message{"board-scene", scene}));
  ASSERT_TRUE(changes.send(Message{"board-scene", scene}));
  for (auto* receiver : {&first, &second, &late})
    while (receiver->try_recv()) {
    }
  // Only reader still needs the two scene messages. Moving it into a local that dies at the end of
  // its braces releases both.
  EXPECT_EQ(changes.held(), 2u);
  { auto gone = std::move(reader); }
  EXPECT_EQ(changes.held(), 0u);
}

// Once every Changes copy is destroyed, a receiver still drains what was sent before it gets
// Closed.
TEST(Changes, ChannelEndsWhenTheLastSenderIsGone) {
  std::optional<Changes> changes(std::in_place, "changed");
  auto receiver = changes->subscribe();
  changes->notify();
  changes.reset();
  EXPECT_EQ(receiver.recv(), plain_change());
  EXPECT_EQ(receiver.recv(), Received(Closed{}));
}

TEST(Changes, BlockingReceiveWakesOnASendFromAnotherThread) {
  const Changes changes("changed");
  auto receiver = changes.subscribe();
  std::thread sender([&] {
    // Sent only once the receiver is blocked in its wait.
    EXPECT_TRUE(quillow_testing::eventually([&] { return changes.waiting() == 1; }));
    changes.notify();
  });
  // The sender waits until waiting() is 1, so this recv is woken by the send and does not find a
  // message already queued.
  EXPECT_EQ(receiver.recv(), plain_change());
  sender.join();
  // A receiver that has been woken no longer counts as waiting.
  EXPECT_EQ(changes.waiting(), 0u);
}

TEST(Changes, AsyncReceiveWakesOnTheRuntime) {
  const Changes changes("changed");
  asio::io_context io;
  std::vector<Received> got;
  std::promise<void> waiting;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto receiver = changes.subscribe();
        // This is set only after subscribe, so the main thread never polls waiting before the
        // coroutine's receiver exists.
        waiting.set_value();
        got.push_back(co_await receiver.async_recv());
        got.push_back(co_await receiver.async_recv());
      },
      asio::detached);
  // io.run returns once the coroutine has taken both messages and finished, so after join, got is
  // complete and safe to read.
  std::thread runner([&] { io.run(); });
  waiting.get_future().wait();
  // Sent only once the coroutine is parked in its wait.
  ASSERT_TRUE(quillow_testing::eventually([&] { return changes.waiting() == 1; }));
  changes.notify();
  ASSERT_TRUE(changes.send(Message{"layout-saved", "{}"}));
  runner.join();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], plain_change());
  EXPECT_EQ(got[1], Received(Message{"layout-saved", "{}"}));
}

TEST(Changes, RuntimeStoppedWhileAReceiverWaitsReleasesIt) {
  const Changes changes("changed");
  {
    asio::io_context io;
    bool finished = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          auto receiver = changes.subscribe();
          co_await receiver.async_recv();
          finished = true;
        },
        asio::detached);
    // run_for leaves the coroutine suspended in async_recv. Destroying the io_context at the end
    // of the braces ends it, as the failed send below shows.
    io.run_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(finished);
  }
  // The waiting receiver went away with the runtime: nobody is subscribed.
  EXPECT_FALSE(changes.send(Message{"changed", "{}"}).has_value());
}

}  // namespace
