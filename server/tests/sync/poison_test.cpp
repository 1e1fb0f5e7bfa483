/*
 * Tests of Mutex and SharedMutex, locks that own a value and carry a text naming the lock. An
 * exception that leaves a writable section, taken through Mutex::lock or SharedMutex::write,
 * poisons the lock, and any later use ends the process with output containing the lock's text. An
 * exception caught inside the section, or one leaving a read section, does not poison. SharedMutex
 * can be given a separate text for its write side.
 */
#include "sync/poison.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace quillow_server::sync {
namespace {

TEST(Mutex, GuardsItsValueAcrossThreads) {
  // Eight threads each add 1000 through lock(), so the total is 8000 only if no increment is lost.
  Mutex<int> counter("counter lock", 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i)
        ++*counter.lock();
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(*counter.lock(), 8000);
}

TEST(MutexDeathTest, UseAfterAnExceptionLeftTheGuardIsFatalWithTheLockText) {
  Mutex<int> store("json store lock", 1);
  try {
    // The guard is still alive while the exception leaves the try block, and that is what poisons
    // the lock.
    auto guard = store.lock();
    *guard = 2;
    throw std::runtime_error("cut short");
  } catch (const std::runtime_error&) {
  }
  // The process must die, and its output must contain the lock's text.
  EXPECT_DEATH(store.lock(), "json store lock");
}

TEST(Mutex, AnExceptionCaughtInsideTheSectionDoesNotPoison) {
  Mutex<int> store("json store lock", 1);
  {
    // The guard ends normally at the close of the block because the exception was handled inside
    // it.
    auto guard = store.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_EQ(*store.lock(), 1);
}

// Nothing can be half changed behind a read-only section, so an exception
// leaving one keeps the lock usable for reading and writing.
TEST(ReadOnlySections, AnExceptionLeavingThemDoesNotPoison) {
  Mutex<int> exclusive("json store lock", 1);
  SharedMutex<int> shared("unread marks lock", 1);
  const std::pair<const char*, std::function<void()>> sections[] = {
      {"Mutex::read",
       [&] {
         auto guard = exclusive.read();
         throw std::runtime_error("x");
       }},
      {"SharedMutex::read",
       [&] {
         auto guard = shared.read();
         throw std::runtime_error("x");
       }},
  };
  for (const auto& [name, section] : sections) {
    SCOPED_TRACE(name);
    EXPECT_THROW(section(), std::runtime_error);
  }
  *exclusive.lock() = 2;
  *shared.write() = 2;
  EXPECT_EQ(*exclusive.read(), 2);
  EXPECT_EQ(*shared.read(), 2);
}

TEST(MutexDeathTest, ReadOfAPoisonedLockIsFatal) {
  Mutex<int> store("json store lock", 1);
  try {
    auto guard = store.lock();
    throw std::runtime_error("cut short");
  } catch (const std::runtime_error&) {
  }
  // read() of a poisoned Mutex is fatal too, not only lock().
  EXPECT_DEATH(store.read(), "json store lock");
}

TEST(SharedMutexDeathTest, ReadAndWriteSidesNameTheirOwnText) {
  SharedMutex<int> marks("unread marks lock", 0);
  // After this, failures reached through write() show the new text, while read() keeps the text
  // given at construction.
  marks.set_write_text("local storage item lock");
  EXPECT_EQ(*marks.read(), 0);
  try {
    auto guard = marks.write();
    throw std::runtime_error("cut short");
  } catch (const std::runtime_error&) {
  }
  // The poisoning came from the write side, yet read() reports the read side's own text.
  EXPECT_DEATH(marks.read(), "unread marks lock");
  EXPECT_DEATH(marks.write(), "local storage item lock");
}

}  // namespace
}  // namespace quillow_server::sync
