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

void* operator new(std::size_t size) {
  quillow_testing::blocks_taken.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
