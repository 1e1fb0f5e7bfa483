#pragma once

// Counts every block the program takes through operator new, for tests and
// benchmarks of what an operation costs in blocks of memory. The header
// defines the program's replacement operator new and delete: include it from
// exactly one source file of a program.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace quillow_testing {

// Blocks taken through operator new since the program started.
inline std::atomic<std::size_t> blocks_taken{0};

}  // namespace quillow_testing

// Every form of new and delete but the aligned ones is replaced, so that
// what one form takes another gives back alike (malloc and free), also
// under the sanitizer, whose own forms would take a block this free gives
// back otherwise (the standard library's nothrow new in a stable sort).
inline void* counted_block(std::size_t size) noexcept {
  quillow_testing::blocks_taken.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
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
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
