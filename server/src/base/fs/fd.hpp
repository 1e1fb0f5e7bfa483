#pragma once

// An owned file descriptor: closed when the owner goes, whichever way it goes.

#include <utility>

namespace quillow_server::fs {

class Fd {
 public:
  Fd() noexcept = default;
  // Takes ownership of `fd` (a negative value owns nothing).
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      discard();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Closes the descriptor, ignoring what close reports: for descriptors that
  // were only read, or whose writes were already flushed and checked.
  ~Fd() { discard(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Gives up ownership: the caller closes the descriptor returned.
  int release() noexcept { return std::exchange(fd_, -1); }

  // Closes the descriptor now and returns the errno close reported (0 when it
  // succeeded or nothing was owned). Written files are closed this way, as
  // close may be where a failed write shows.
  int close();

 private:
  void discard() noexcept;
  int fd_ = -1;
};

}  // namespace quillow_server::fs
