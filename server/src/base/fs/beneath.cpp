/*
 * Keeps a process-wide list of confined folders and opens paths so that anything below one is
 * reached from that folder's own descriptor without following a link. confine records a root once,
 * and confined splits a path at the first recorded root it lies strictly below. open_path and
 * open_folder then choose between that confined route and a plain open by path. open_beneath tries
 * openat2 first; after one ENOSYS it switches every later call to a walk that opens one folder at
 * a time with O_NOFOLLOW. Every open adds O_CLOEXEC and is repeated while a signal interrupts it.
 */
#include "fs/beneath.hpp"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>
#include <vector>

#include "expected/expected.hpp"
#include "sync/poison.hpp"

namespace quillow_server::fs {
namespace {

// A function-local static is built on first use, so the list exists whatever order statics are
// initialised in; every reader and writer goes through its lock.
sync::Mutex<std::vector<std::filesystem::path>>& roots() {
  static sync::Mutex<std::vector<std::filesystem::path>> confined_roots("confined folders lock");
  return confined_roots;
}

// O_CLOEXEC keeps the descriptor out of child processes; any failure other than EINTR returns -1
// with errno set.
int open_retrying(int at, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(at, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Makes `folder` and every missing folder above it with 0700, by path.
std::expected<void, IoError> make_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  // The error code only keeps the check from throwing; a failed check falls through to mkdir,
  // which reports the real error.
  if (std::filesystem::is_directory(folder, ec)) return {};
  const auto parent = folder.parent_path();
  // Recursing first makes the parents before the child; the parent != folder test stops at a path
  // that is its own parent.
  if (!parent.empty() && parent != folder) VELQUIN_TRY(make_folders(parent));
  // EEXIST is tolerated here and settled by the check below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(IoError::from_errno(errno));
  }
  // Someone else may have made it meanwhile; anything but a folder is an error.
  if (!std::filesystem::is_directory(folder, ec)) {
    return std::unexpected(IoError::from_errno(ENOTDIR));
  }
  return {};
}

std::expected<Fd, IoError> open_root(const std::filesystem::path& root, bool make) {
  if (make) VELQUIN_TRY(make_folders(root));
  // Opened by path, so the root and the folders above it may be links.
  Fd fd(open_retrying(AT_FDCWD, root.c_str(), O_RDONLY | O_DIRECTORY, 0));
  if (!fd) return std::unexpected(IoError::from_errno(errno));
  return fd;
}

// The next folder below `at`, never through a link; made first when missing
// and `make`.
std::expected<Fd, IoError> step_into(const Fd& at, const std::string& name, bool make) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
  Fd next(open_retrying(at.get(), name.c_str(), kFlags, 0));
  // Only a missing entry is made, and only when `make`; any other failure keeps the open's errno
  // for the return below.
  if (!next && errno == ENOENT && make) {
    if (::mkdirat(at.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(IoError::from_errno(errno));
    }
    next = Fd(open_retrying(at.get(), name.c_str(), kFlags, 0));
  }
  // O_NOFOLLOW on a link says ELOOP, O_DIRECTORY on a file ENOTDIR.
  if (!next) return std::unexpected(IoError::from_errno(errno));
  return next;
}

std::expected<Fd, IoError> walk_folders(const std::filesystem::path& root,
                                        const std::filesystem::path& relative, bool make) {
  VELQUIN_TRY_ASSIGN(Fd at, open_root(root, make));
  // Assigning to `at` closes the previous folder's descriptor once the next one is open; an empty
  // relative path returns the root itself.
  for (const auto& component : relative) {
    VELQUIN_TRY_ASSIGN(at, step_into(at, component.native(), make));
  }
  return at;
}

// Whether the kernel has openat2; a kernel before 5.6 says ENOSYS once.
std::atomic<bool> has_openat2{true};

std::expected<Fd, IoError> open_beneath(const Beneath& where, int flags, mode_t mode) {
  // Relaxed order is enough: a thread that still sees true only makes one more call that fails
  // with ENOSYS.
  if (has_openat2.load(std::memory_order_relaxed)) {
    VELQUIN_TRY_ASSIGN(const Fd root, open_root(where.root, false));
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // openat2 refuses a nonzero mode unless the open can create a file, so the mode is passed only
    // with O_CREAT or O_TMPFILE.
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    // RESOLVE_BENEATH refuses any step out of the root through ".." or an absolute path;
    // RESOLVE_NO_SYMLINKS refuses a link anywhere on the way, the last component included.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long fd;
    do {
      fd = ::syscall(SYS_openat2, root.get(), where.relative.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return Fd(static_cast<int>(fd));
    // Any failure other than a missing system call is final; ENOSYS falls through to the walk,
    // here and on every later call.
    if (errno != ENOSYS) return std::unexpected(IoError::from_errno(errno));
    has_openat2.store(false, std::memory_order_relaxed);
  }
  // Without openat2: each folder on the way with O_NOFOLLOW, then the entry.
  VELQUIN_TRY_ASSIGN(const Fd folder,
                     walk_folders(where.root, where.relative.parent_path(), false));
  // O_NOFOLLOW makes a link in the last component fail as well, as RESOLVE_NO_SYMLINKS does on the
  // first route.
  Fd fd(open_retrying(folder.get(), where.relative.filename().c_str(), flags | O_NOFOLLOW, mode));
  if (!fd) return std::unexpected(IoError::from_errno(errno));
  return fd;
}

}  // namespace

void confine(const std::filesystem::path& root) {
  auto confined_roots = roots().lock();
  auto normal = root.lexically_normal();
  // "data/" and "data" are one folder: the paths below it are matched by
  // their components.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  // A root already recorded is not added again, so confine may be called more than once with the
  // same folder.
  for (const auto& known : *confined_roots)
    if (known == normal) return;
  confined_roots->push_back(normal);
}

std::optional<Beneath> confined(const std::filesystem::path& path) {
  const auto normal = path.lexically_normal();
  auto confined_roots = roots().lock();
  for (const auto& root : *confined_roots) {
    auto relative = normal.lexically_relative(root);
    // Skips roots the path is not strictly below: empty when no relative form exists, "." for the
    // root itself, a leading ".." for a path outside. With root "/data", "/data/files/a" yields
    // "files/a". The first root in order of confinement wins.
    if (relative.empty() || relative == "." || *relative.begin() == "..") continue;
    return Beneath{root, std::move(relative)};
  }
  return std::nullopt;
}

std::expected<Fd, IoError> open_path(const std::filesystem::path& path, int flags, mode_t mode) {
  if (auto beneath = confined(path)) return open_beneath(*beneath, flags, mode);
  Fd fd(open_retrying(AT_FDCWD, path.c_str(), flags, mode));
  if (!fd) return std::unexpected(IoError::from_errno(errno));
  return fd;
}

std::expected<Fd, IoError> open_folder(const std::filesystem::path& folder, bool make) {
  // Below a confined root each missing component is made by the walk itself, so a link already on
  // the way fails instead of being followed.
  if (auto beneath = confined(folder)) return walk_folders(beneath->root, beneath->relative, make);
  return open_root(folder, make);
}

}  // namespace quillow_server::fs
