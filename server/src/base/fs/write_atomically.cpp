#include "fs/write_atomically.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "expected/expected.hpp"
#include "fs/fd.hpp"
#include "fs/temporaries.hpp"

namespace quillow_server::fs {
namespace {

constexpr int kMaxTakenNames = 65536;

void ensure_sodium() {
  // sodium_init is safe to call from several threads and more than once.
  static const int ready = sodium_init();
  if (ready < 0) std::abort();
}

std::string temporary_name() {
  std::string name(temporary_prefix);
  for (std::size_t i = 0; i < temporary_random_length; ++i) {
    name +=
        temporary_alphabet[randombytes_uniform(static_cast<uint32_t>(temporary_alphabet.size()))];
  }
  return name;
}

// Makes `folder` and every missing folder above it with 0700.
std::expected<void, WriteError> make_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return {};
  const auto parent = folder.parent_path();
  if (!parent.empty() && parent != folder) VELQUIN_TRY(make_folders(parent));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(IoError::from_errno(errno));
  }
  // Someone else may have made it meanwhile; anything but a folder is an error.
  if (!std::filesystem::is_directory(folder, ec)) {
    return std::unexpected(IoError::from_errno(ENOTDIR));
  }
  return {};
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the name `at` holds the file open as `fd`.
bool holds(const std::filesystem::path& at, int fd) {
  struct stat named {};
  struct stat opened {};
  return ::lstat(at.c_str(), &named) == 0 && ::fstat(fd, &opened) == 0 && same_file(named, opened);
}

// Flushes the folder's entries to disk: without it a power loss soon after a
// rename can bring back the old file although the write was reported done.
std::expected<void, WriteError> sync_folder(const std::filesystem::path& folder) {
  const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(IoError::from_errno(errno, at_path(folder.native())));
  // A file system without a flush of folders says EINVAL: nothing to flush.
  if (::fsync(dir.get()) != 0 && errno != EINVAL) {
    return std::unexpected(IoError::from_errno(errno, at_path(folder.native())));
  }
  return {};
}

bool unsupported(int code) {
  return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
}

// The temporary file, written and flushed, takes the target's place as
// `options.place` says. Returns the error; the temporary file is gone either way.
std::expected<void, WriteError> place_file(const std::filesystem::path& temporary, int fd,
                                           const std::filesystem::path& path,
                                           const WriteOptions& options) {
  const auto changed = [&] {
    return std::unexpected(IoError{IoErrorKind::changed_meanwhile, 0,
                                   "the file was changed meanwhile" + at_path(path.native())});
  };
  const auto fail = [&](int code) {
    ::unlink(temporary.c_str());
    return std::unexpected(IoError::from_errno(code));
  };
  using Place = WriteOptions::Place;
  if (options.place == Place::replace) {
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
    return {};
  }
  if (options.place == Place::create) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      return {};
    }
    if (unsupported(errno)) {
      // A hard link refuses an existing name just as well.
      if (::link(temporary.c_str(), path.c_str()) != 0) {
        if (errno != EEXIST) return fail(errno);
        ::unlink(temporary.c_str());
        return changed();
      }
      ::unlink(temporary.c_str());
      return {};
    }
    if (errno != EEXIST) return fail(errno);
    ::unlink(temporary.c_str());
    return changed();
  }

  // Place::exchange.
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
    const int code = errno;
    if (code == ENOENT) {
      ::unlink(temporary.c_str());
      return changed();
    }
    if (!unsupported(code)) return fail(code);
    // Without the exchange, a check just before the rename is the best there is.
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0) {
      if (errno != ENOENT) return fail(errno);
      ::unlink(temporary.c_str());
      return changed();
    }
    if (!options.keep_exchange(now)) {
      ::unlink(temporary.c_str());
      return changed();
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
    return {};
  }
  // The temporary name now holds the file that was at the target.
  struct stat former {};
  const bool known = ::lstat(temporary.c_str(), &former) == 0;
  if (known && options.keep_exchange(former)) {
    ::unlink(temporary.c_str());
    return {};
  }
  // Not the expected file: put it back. Should another program have replaced
  // our file at the target meanwhile, its file is newer than the one taken
  // out, and it stays.
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
    return std::unexpected(IoError::from_errno(errno, at_path(temporary.native())));
  }
  if (!holds(temporary, fd)) {
    ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
  }
  ::unlink(temporary.c_str());
  return changed();
}

}  // namespace

std::expected<void, WriteError> write_atomically(const std::filesystem::path& path,
                                                 std::string_view bytes,
                                                 const WriteOptions& options) {
  ensure_sodium();
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  VELQUIN_TRY(make_folders(folder));

  std::filesystem::path temporary;
  Fd fd;
  for (int taken = 0; !fd; ++taken) {
    if (taken == kMaxTakenNames) {
      return std::unexpected(IoError{IoErrorKind::other, EEXIST,
                                     "too many temporary files exist" + at_path(folder.native())});
    }
    temporary = folder / temporary_name();
    fd = Fd(::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd && errno != EEXIST) {
      return std::unexpected(IoError::from_errno(errno, at_path(temporary.native())));
    }
  }
  // Held until the file is closed: a live writer's temporary file is never
  // taken for one a killed writer left behind.
  ::flock(fd.get(), LOCK_EX | LOCK_NB);

  const auto fail = [&](int code) {
    ::unlink(temporary.c_str());
    return std::unexpected(IoError::from_errno(code, at_path(temporary.native())));
  };
  // fchmod, unlike the mode given to open, is not narrowed by the umask.
  if (::fchmod(fd.get(), options.mode) != 0) return fail(errno);
  if (!write_all(fd.get(), bytes)) return fail(errno);
  // Without this a crash soon after the rename can leave the target empty: the
  // rename may reach the disk before the data does.
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (options.before_rename && !options.before_rename()) {
    ::unlink(temporary.c_str());
    return std::unexpected(IoError{IoErrorKind::changed_meanwhile, 0,
                                   "the file was changed meanwhile" + at_path(path.native())});
  }
  VELQUIN_TRY(place_file(temporary, fd.get(), path, options));
  return sync_folder(folder);
}

}  // namespace quillow_server::fs
