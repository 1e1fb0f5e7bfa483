// The process's allocator setting: what a thread frees does not stay with it.
// With an arena per thread, each long-lived thread (an I/O thread, a pool
// thread) kept up to 64 MiB of what it had freed, and large requests served
// in turn by different threads grew the process by their size per thread.

#include <gtest/gtest.h>

#include <malloc.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "serve/serve.hpp"

namespace quillow_server {
namespace {

// 24 MiB in blocks of 64 bytes, as a tree of JSON values is made of.
constexpr std::size_t kBlocks = 384 * 1024;
constexpr std::size_t kBlockSize = 64;

TEST(FreedMemory, ThreadsTakingTurnsDoNotEachKeepWhatTheyFreed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator has arenas of its own";
#else
  keep_freed_memory();
  const std::size_t before = mallinfo2().arena;
  // Eight threads alive together, each in its turn allocating and freeing the
  // same amount; the order is explicit.
  constexpr int kThreads = 8;
  std::mutex mutex;
  std::condition_variable turn_changed;
  int turn = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::unique_lock lock(mutex);
      turn_changed.wait(lock, [&] { return turn == t; });
      {
        std::vector<std::unique_ptr<char[]> > blocks;
        blocks.reserve(kBlocks);
        for (std::size_t i = 0; i < kBlocks; ++i)
          blocks.push_back(std::make_unique<char[]>(kBlockSize));
      }
      ++turn;
      turn_changed.notify_all();
      // Stays alive (and keeps its arena) until every turn is over.
      turn_changed.wait(lock, [&] { return turn == kThreads; });
    });
  }
  for (auto& t : threads)
    t.join();
  const std::size_t grown = mallinfo2().arena - before;
  // At most two turns' worth (blocks and their headers), not one per thread.
  EXPECT_LT(grown, 2 * kBlocks * (kBlockSize + 16)) << grown;
#endif
}

}  // namespace
}  // namespace quillow_server
