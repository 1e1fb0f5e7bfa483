#pragma once

// Counts every block the program takes through operator new, for tests and
// benchmarks of what an operation costs in blocks of memory. The header
// defines the program's replacement operator new and delete: include it from
// exactly one source file of a program.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace quillow_testing {

// Blocks taken through operator new since the program started.
inline std::atomic<std::size_t> blocks_taken{0};

// Bytes asked for through operator new and not yet given back through
// operator delete: what the program holds, whatever the allocator keeps of
// what was given back.
inline std::atomic<std::ptrdiff_t> bytes_live{0};

// The most bytes held at once since the last reset_peak_bytes().
inline std::atomic<std::size_t> peak_bytes{0};

// Starts a new peak from what is held now; returns that.
inline std::size_t reset_peak_bytes() {
  const auto now = static_cast<std::size_t>(bytes_live.load());
  peak_bytes.store(now);
  return now;
}

// Blocks of at least this many bytes are refused (operator new throws
// std::bad_alloc, the nothrow forms give null) while it is set: an
// allocation failure where a test wants one, on any thread.
inline std::atomic<std::size_t> refuse_blocks_from{static_cast<std::size_t>(-1)};

}  // namespace quillow_testing

// Every form of new and delete but the aligned ones is replaced, so that
// what one form takes another gives back alike (through the header below), also
// under the sanitizer, whose own forms would take a block this free gives
// back otherwise (the standard library's nothrow new in a stable sort).
// Each block carries its size in a header of the default new alignment in
// front of it, so that delete can count it off whatever the allocator.
inline constexpr std::size_t counted_header = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

inline void* counted_block(std::size_t size) noexcept {
  if (size >= quillow_testing::refuse_blocks_from.load(std::memory_order_relaxed)) return nullptr;
  if (size > SIZE_MAX - counted_header) return nullptr;
  quillow_testing::blocks_taken.fetch_add(1, std::memory_order_relaxed);
  void* raw = std::malloc(size + counted_header);
  if (raw == nullptr) return nullptr;
  *static_cast<std::size_t*>(raw) = size;
  const auto held =
      static_cast<std::size_t>(quillow_testing::bytes_live.fetch_add(
                                   static_cast<std::ptrdiff_t>(size), std::memory_order_relaxed) +
                               static_cast<std::ptrdiff_t>(size));
  std::size_t peak = quillow_testing::peak_bytes.load(std::memory_order_relaxed);
  while (held > peak && !quillow_testing::peak_bytes.compare_exchange_weak(
                            peak, held, std::memory_order_relaxed)) {
  }
  return static_cast<char*>(raw) + counted_header;
}

inline void counted_free(void* p) noexcept {
  if (p == nullptr) return;
  void* raw = static_cast<char*>(p) - counted_header;
  quillow_testing::bytes_live.fetch_sub(
      static_cast<std::ptrdiff_t>(*static_cast<std::size_t*>(raw)), std::memory_order_relaxed);
  std::free(raw);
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
