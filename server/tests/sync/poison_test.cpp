#include "sync/poison.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace quillow_server::sync {
namespace {

TEST(Mutex, GuardsItsValueAcrossThreads) {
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
    auto guard = store.lock();
    *guard = 2;
    throw std::runtime_error("cut short");
  } catch (const std::runtime_error&) {
  }
  EXPECT_DEATH(store.lock(), "json store lock");
}

TEST(Mutex, AnExceptionCaughtInsideTheSectionDoesNotPoison) {
  Mutex<int> store("json store lock", 1);
  {
    auto guard = store.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_EQ(*store.lock(), 1);
}

TEST(SharedMutexDeathTest, ReadAndWriteSidesNameTheirOwnText) {
  SharedMutex<int> marks("unread marks lock", 0);
  marks.set_write_text("local storage item lock");
  EXPECT_EQ(*marks.read(), 0);
  try {
    auto guard = marks.write();
    throw std::runtime_error("cut short");
  } catch (const std::runtime_error&) {
  }
  EXPECT_DEATH(marks.read(), "unread marks lock");
  EXPECT_DEATH(marks.write(), "local storage item lock");
}

}  // namespace
}  // namespace quillow_server::sync
