#pragma once

// Locks that refuse to be used again once a change under them was cut short.
//
// When an exception leaves a section that could change the data behind one of
// these locks (a write guard, or a Mutex's `lock`), the data may be half
// changed. The lock then counts as poisoned: every later attempt to take it
// logs the lock's fixed text ("json store lock", ...) and ends the process,
// instead of letting anyone read or write torn data. A read-only section (a
// read guard) cannot tear anything, so an exception leaving it poisons
// nothing.
//
// Mutex<T> and SharedMutex<T> own the value they guard; it is reachable only
// through a guard, for as long as the guard lives. Guards are neither copied
// nor moved: keep one in a local, or emplace it into a std::optional.

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <utility>

namespace quillow_server::sync {

// Logs `text` as a critical error, writes it to standard error and aborts.
[[noreturn]] void fatal_poisoned(std::string_view text);

namespace detail {

// Marks `poisoned` when the guard is left by an exception thrown after it was made.
class PoisonWatch {
 public:
  explicit PoisonWatch(std::atomic<bool>& poisoned)
      : poisoned_(poisoned), exceptions_(std::uncaught_exceptions()) {}
  PoisonWatch(const PoisonWatch&) = delete;
  PoisonWatch& operator=(const PoisonWatch&) = delete;
  ~PoisonWatch() {
    if (std::uncaught_exceptions() > exceptions_) poisoned_.store(true);
  }

 private:
  std::atomic<bool>& poisoned_;
  const int exceptions_;
};

}  // namespace detail

template <class T>
class Mutex {
 public:
  class Guard {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class Mutex;
    Guard(std::mutex& m, T& value, std::atomic<bool>& poisoned, std::string_view text)
        : lock_(m), watch_(poisoned), value_(&value) {
      if (poisoned.load()) fatal_poisoned(text);
    }
    std::unique_lock<std::mutex> lock_;
    detail::PoisonWatch watch_;
    T* value_;
  };

  // Exclusive like Guard, but read-only: leaving it by an exception does not
  // poison the lock.
  class ReadGuard {
   public:
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }

   private:
    friend class Mutex;
    ReadGuard(std::mutex& m, const T& value, const std::atomic<bool>& poisoned,
              std::string_view text)
        : lock_(m), value_(&value) {
      if (poisoned.load()) fatal_poisoned(text);
    }
    std::unique_lock<std::mutex> lock_;
    const T* value_;
  };

  // `text` names the lock in the fatal message; it must outlive the mutex
  // (a string literal).
  template <class... Args>
  explicit Mutex(std::string_view text, Args&&... args)
      : text_(text), value_(std::forward<Args>(args)...) {}

  // Blocks until the lock is free. A poisoned lock is fatal.
  Guard lock() { return Guard(mutex_, value_, poisoned_, text_); }

  // The same lock, taken to look only. Blocks until the lock is free. A
  // poisoned lock is fatal.
  ReadGuard read() const { return ReadGuard(mutex_, value_, poisoned_, text_); }

  std::string_view text() const { return text_; }

 private:
  const std::string_view text_;
  mutable std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

template <class T>
class SharedMutex {
 public:
  class ReadGuard {
   public:
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }

   private:
    friend class SharedMutex;
    ReadGuard(std::shared_mutex& m, const T& value, const std::atomic<bool>& poisoned,
              std::string_view text)
        : lock_(m), value_(&value) {
      if (poisoned.load()) fatal_poisoned(text);
    }
    std::shared_lock<std::shared_mutex> lock_;
    const T* value_;
  };

  class WriteGuard {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class SharedMutex;
    WriteGuard(std::shared_mutex& m, T& value, std::atomic<bool>& poisoned, std::string_view text)
        : lock_(m), watch_(poisoned), value_(&value) {
      if (poisoned.load()) fatal_poisoned(text);
    }
    std::unique_lock<std::shared_mutex> lock_;
    detail::PoisonWatch watch_;
    T* value_;
  };

  // `read_text` and `write_text` name the lock in the fatal message for each
  // side; most locks use one text for both.
  template <class... Args>
  explicit SharedMutex(std::string_view text, Args&&... args)
      : read_text_(text), write_text_(text), value_(std::forward<Args>(args)...) {}

  // Shared access; blocks while a writer holds the lock. A poisoned lock is
  // fatal; an exception leaving the guard poisons nothing.
  ReadGuard read() const { return ReadGuard(mutex_, value_, poisoned_, read_text_); }

  // Exclusive access. A poisoned lock is fatal; an exception leaving the
  // guard poisons the lock.
  WriteGuard write() { return WriteGuard(mutex_, value_, poisoned_, write_text_); }

  // Gives the write side its own fatal text (for locks whose two sides are
  // named apart, like "unread marks lock" and "local storage item lock").
  void set_write_text(std::string_view text) { write_text_ = text; }

 private:
  const std::string_view read_text_;
  std::string_view write_text_;
  mutable std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace quillow_server::sync
