#include "testing/failing_disk.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

namespace quillow_testing {
namespace {

// The name every temporary file of an atomic write starts with (fs/temporaries.hpp).
constexpr std::string_view kTemporaryPrefix = ".tmp-quillow-";

struct Armed {
  bool on = false;
  DiskStep step = DiskStep::temporary_write;
  std::string folder;  // canonical
  int error = 0;
  bool failed = false;
};

std::mutex mutex;
Armed armed;  // guarded by `mutex`
// Set while `armed.on`: the one thing a wrapped call looks at when nothing
// is armed, so the program's other writes pass without taking the lock.
std::atomic<bool> any_armed{false};

// The path the descriptor was opened as; "" when unknown.
std::string path_of(int fd) {
  const std::string link =
      fd == AT_FDCWD ? "/proc/self/cwd" : "/proc/self/fd/" + std::to_string(fd);
  char buffer[4096];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof buffer) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

bool is_temporary_in(const std::string& path, const std::string& folder) {
  const std::filesystem::path p(path);
  return p.parent_path() == folder && p.filename().native().starts_with(kTemporaryPrefix);
}

// The error a wrapped call of `step` fails with, or 0 when it is to pass
// on; `in_folder(folder)` tells whether the call is one on `folder`.
template <class InFolder>
int failure_of(DiskStep step, InFolder in_folder) {
  if (!any_armed.load(std::memory_order_acquire)) return 0;
  const int saved = errno;
  std::lock_guard lock(mutex);
  const bool now = armed.on && armed.step == step && in_folder(armed.folder);
  errno = saved;
  if (!now) return 0;
  armed.on = false;
  armed.failed = true;
  any_armed.store(false, std::memory_order_release);
  return armed.error;
}

// Whether renameat's source `name` (relative to `dirfd`) is a temporary
// file in `folder`.
bool renames_temporary_in(int dirfd, const char* name, const std::string& folder) {
  if (name[0] == '/') return is_temporary_in(name, folder);
  return is_temporary_in((std::filesystem::path(path_of(dirfd)) / name).string(), folder);
}

}  // namespace

FailingDisk::FailingDisk(DiskStep step, const std::filesystem::path& folder, int error) {
  std::lock_guard lock(mutex);
  armed = Armed{true, step, std::filesystem::weakly_canonical(folder).string(), error, false};
  any_armed.store(true, std::memory_order_release);
}

FailingDisk::~FailingDisk() {
  std::lock_guard lock(mutex);
  armed.on = false;
  any_armed.store(false, std::memory_order_release);
}

bool FailingDisk::failed() const {
  std::lock_guard lock(mutex);
  return armed.failed;
}

}  // namespace quillow_testing

// The wrapped calls (`-Wl,--wrap=<call>`): the program's own references to
// <call> reach __wrap_<call>, and __real_<call> is the system's.
extern "C" {

ssize_t __real_write(int fd, const void* bytes, size_t size);
int __real_fsync(int fd);
int __real_renameat(int from_dir, const char* from, int to_dir, const char* to);
int __real_renameat2(int from_dir, const char* from, int to_dir, const char* to,
                     unsigned int flags);

// The error a rename of the temporary `from` (in the folder open as
// `from_dir`) is to fail with; 0 when it is to pass.
static int rename_failure(int from_dir, const char* from) {
  return quillow_testing::failure_of(quillow_testing::DiskStep::rename, [&](const auto& folder) {
    return quillow_testing::renames_temporary_in(from_dir, from, folder);
  });
}

ssize_t __wrap_write(int fd, const void* bytes, size_t size) {
  using quillow_testing::DiskStep;
  const int error = quillow_testing::failure_of(DiskStep::temporary_write, [&](const auto& folder) {
    return quillow_testing::is_temporary_in(quillow_testing::path_of(fd), folder);
  });
  if (error != 0) {
    errno = error;
    return -1;
  }
  return __real_write(fd, bytes, size);
}

int __wrap_fsync(int fd) {
  using quillow_testing::DiskStep;
  const auto is_folder = [fd] {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  };
  int error = quillow_testing::failure_of(DiskStep::temporary_flush, [&](const auto& folder) {
    return !is_folder() && quillow_testing::is_temporary_in(quillow_testing::path_of(fd), folder);
  });
  if (error == 0) {
    error = quillow_testing::failure_of(DiskStep::folder_flush, [&](const auto& folder) {
      return is_folder() && quillow_testing::path_of(fd) == folder;
    });
  }
  if (error != 0) {
    errno = error;
    return -1;
  }
  return __real_fsync(fd);
}

int __wrap_renameat(int from_dir, const char* from, int to_dir, const char* to) {
  if (const int error = rename_failure(from_dir, from); error != 0) {
    errno = error;
    return -1;
  }
  return __real_renameat(from_dir, from, to_dir, to);
}

int __wrap_renameat2(int from_dir, const char* from, int to_dir, const char* to,
                     unsigned int flags) {
  if (const int error = rename_failure(from_dir, from); error != 0) {
    errno = error;
    return -1;
  }
  return __real_renameat2(from_dir, from, to_dir, to, flags);
}

}  // extern "C"
