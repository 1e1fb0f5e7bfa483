#include "fs/fd.hpp"

#include <errno.h>
#include <unistd.h>

namespace quillow_server::fs {

int Fd::close() {
  if (fd_ < 0) return 0;
  // Linux releases the descriptor even when close fails (EINTR included), so
  // it is never closed twice.
  const int result = ::close(std::exchange(fd_, -1));
  return result == 0 ? 0 : errno;
}

void Fd::discard() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace quillow_server::fs
