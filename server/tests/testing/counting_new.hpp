#pragma once

// Counts every block the program takes through operator new, for tests and
// benchmarks of what an operation costs in blocks of memory. The header
// defines the program's replacement operator new and delete: include it from
// exactly one source file of a program.

#include <malloc.h>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace quillow_testing {

// Blocks taken through operator new since the program started.
inline std::atomic<std::size_t> blocks_taken{0};

// Bytes held in blocks of operator new right now (as the allocator sized
// them), and the most held at once since the last reset_peak_bytes().
inline std::atomic<std::size_t> bytes_held{0};
inline std::atomic<std::size_t> peak_bytes{0};

// Starts a new peak from what is held now; returns that.
inline std::size_t reset_peak_bytes() {
  const std::size_t now = bytes_held.load();
  peak_bytes.store(now);
  return now;
}

// Blocks of at least this many bytes are refused (operator new throws
// std::bad_alloc, the nothrow forms give null) while it is set: an
// allocation failure where a test wants one, on any thread.
inline std::atomic<std::size_t> refuse_blocks_from{static_cast<std::size_t>(-1)};

}  // namespace quillow_testing

// Every form of new and delete but the aligned ones is replaced, so that
// what one form takes another gives back alike (malloc and free), also
// under the sanitizer, whose own forms would take a block this free gives
// back otherwise (the standard library's nothrow new in a stable sort).
inline void* counted_block(std::size_t size) noexcept {
  if (size >= quillow_testing::refuse_blocks_from.load(std::memory_order_relaxed)) return nullptr;
  quillow_testing::blocks_taken.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) return nullptr;
  const std::size_t held =
      quillow_testing::bytes_held.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) +
      malloc_usable_size(p);
  std::size_t peak = quillow_testing::peak_bytes.load(std::memory_order_relaxed);
  while (held > peak && !quillow_testing::peak_bytes.compare_exchange_weak(
                            peak, held, std::memory_order_relaxed)) {
  }
  return p;
}

inline void counted_free(void* p) noexcept {
  if (p == nullptr) return;
  quillow_testing::bytes_held.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

void* operator new(std::size_t size) {
  if (void* p = counted_block(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = counted_block(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return counted_block(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return counted_block(size);
}
void operator delete(void* p) noexcept {
  counted_free(p);
}
void operator delete[](void* p) noexcept {
  counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  counted_free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  counted_free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  counted_free(p);
}
