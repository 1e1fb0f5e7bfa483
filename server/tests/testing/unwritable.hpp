#pragma once

// Makes a folder refuse new entries for the life of the guard. Permission
// bits do not stop root (CI often runs as root), so for root the folder is
// made immutable instead; where the file system cannot do that, `made()` is
// false and the caller skips its test.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace quillow_testing {

class Unwritable {
 public:
  explicit Unwritable(const std::filesystem::path& folder) : folder_(folder) {
    if (::geteuid() != 0) {
      made_ = ::chmod(folder_.c_str(), 0500) == 0;
      return;
    }
    immutable_ = set_immutable(true);
    made_ = immutable_;
  }
  ~Unwritable() {
    if (immutable_) {
      set_immutable(false);
    } else if (made_) {
      ::chmod(folder_.c_str(), 0700);
    }
  }
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;

  bool made() const { return made_; }

 private:
  bool set_immutable(bool on) const {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }

  std::filesystem::path folder_;
  bool made_ = false;
  bool immutable_ = false;
};

}  // namespace quillow_testing
