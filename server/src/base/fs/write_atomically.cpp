#include "fs/write_atomically.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "expected/expected.hpp"
#include "fs/beneath.hpp"
#include "fs/fd.hpp"
#include "fs/temporaries.hpp"
#include "log/log.hpp"

namespace quillow_server::fs {
namespace {

constexpr int kMaxTakenNames = 65536;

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

// The folder of a write, reached once: every name of the write is taken
// relative to it, so nothing on the way to it is looked up again (and below
// a confined folder no link is followed, see beneath.hpp).
struct Folder {
  const Fd& fd;
  const std::filesystem::path& path;  // for messages

  // The entry `name`'s metadata, links not followed.
  bool stat_entry(const std::string& name, struct stat& out) const {
    return ::fstatat(fd.get(), name.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0;
  }
  bool remove(const std::string& name) const { return ::unlinkat(fd.get(), name.c_str(), 0) == 0; }
  int rename(const std::string& from, const std::string& to, unsigned flags = 0) const {
    if (flags == 0) return ::renameat(fd.get(), from.c_str(), fd.get(), to.c_str());
    return ::renameat2(fd.get(), from.c_str(), fd.get(), to.c_str(), flags);
  }
};

// True when the entry `name` holds the file open as `fd`.
bool holds(const Folder& folder, const std::string& name, int fd) {
  struct stat named {};
  struct stat opened {};
  return folder.stat_entry(name, named) && ::fstat(fd, &opened) == 0 && same_file(named, opened);
}

// Flushes the folder's entries to disk: without it a power loss soon after a
// rename can bring back the old file although the write was reported done.
// The new file is in place by now, whatever this says: a failure is logged
// and the write still counts as done (see write_atomically.hpp, step 5).
void sync_folder(const Folder& folder) {
  // A file system without a flush of folders says EINVAL: nothing to flush.
  if (::fsync(folder.fd.get()) != 0 && errno != EINVAL) {
    const IoError error = IoError::from_errno(errno, at_path(folder.path.native()));
    log::logger("quillow_server::fs")
        ->warn("a folder was not flushed to disk after a write, which a power loss may undo: {}",
               error.message);
  }
}

bool unsupported(int code) {
  return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
}

// The temporary file, written and flushed, takes the target's place as
// `options.place` says. Returns the error; the temporary file is gone either way.
std::expected<void, WriteError> place_file(const Folder& folder, const std::string& temporary,
                                           int fd, const std::string& target,
                                           const std::filesystem::path& path,
                                           const WriteOptions& options) {
  const auto changed = [&] {
    return std::unexpected(IoError{IoErrorKind::changed_meanwhile, 0,
                                   "the file was changed meanwhile" + at_path(path.native())});
  };
  const auto fail = [&](int code) {
    folder.remove(temporary);
    return std::unexpected(IoError::from_errno(code));
  };
  using Place = WriteOptions::Place;
  if (options.place == Place::replace) {
    if (folder.rename(temporary, target) != 0) return fail(errno);
    return {};
  }
  if (options.place == Place::create) {
    if (folder.rename(temporary, target, RENAME_NOREPLACE) == 0) return {};
    if (unsupported(errno)) {
      // A hard link refuses an existing name just as well.
      if (::linkat(folder.fd.get(), temporary.c_str(), folder.fd.get(), target.c_str(), 0) != 0) {
        if (errno != EEXIST) return fail(errno);
        folder.remove(temporary);
        return changed();
      }
      folder.remove(temporary);
      return {};
    }
    if (errno != EEXIST) return fail(errno);
    folder.remove(temporary);
    return changed();
  }

  // Place::exchange.
  if (folder.rename(temporary, target, RENAME_EXCHANGE) != 0) {
    const int code = errno;
    if (code == ENOENT) {
      folder.remove(temporary);
      return changed();
    }
    if (!unsupported(code)) return fail(code);
    // Without the exchange, a check just before the rename is the best there is.
    struct stat now {};
    if (!folder.stat_entry(target, now)) {
      if (errno != ENOENT) return fail(errno);
      folder.remove(temporary);
      return changed();
    }
    if (!options.keep_exchange(now)) {
      folder.remove(temporary);
      return changed();
    }
    if (folder.rename(temporary, target) != 0) return fail(errno);
    return {};
  }
  // The temporary name now holds the file that was at the target.
  struct stat former {};
  const bool known = folder.stat_entry(temporary, former);
  if (known && options.keep_exchange(former)) {
    folder.remove(temporary);
    return {};
  }
  // Not the expected file: put it back. Should another program have replaced
  // our file at the target meanwhile, its file is newer than the one taken
  // out, and it stays.
  if (folder.rename(temporary, target, RENAME_EXCHANGE) != 0) {
    return std::unexpected(IoError::from_errno(errno, at_path((folder.path / temporary).native())));
  }
  if (!holds(folder, temporary, fd)) folder.rename(temporary, target, RENAME_EXCHANGE);
  folder.remove(temporary);
  return changed();
}

// write_atomically, whose errors name a file only where a step's own file
// is the one to name (the temporary file).
std::expected<void, WriteError> replace_content(const std::filesystem::path& path,
                                                std::string_view bytes,
                                                const WriteOptions& options) {
  std::filesystem::path folder_path = path.parent_path();
  if (folder_path.empty()) folder_path = ".";
  VELQUIN_TRY_ASSIGN(const Fd folder_fd, open_folder(folder_path, true));
  const Folder folder{folder_fd, folder_path};
  const std::string target = path.filename().native();

  std::string temporary;
  Fd fd;
  for (int taken = 0; !fd; ++taken) {
    if (taken == kMaxTakenNames) {
      return std::unexpected(
          IoError{IoErrorKind::other, EEXIST,
                  "too many temporary files exist" + at_path(folder_path.native())});
    }
    temporary = temporary_name();
    fd = Fd(
        ::openat(folder_fd.get(), temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd && errno != EEXIST) {
      return std::unexpected(
          IoError::from_errno(errno, at_path((folder_path / temporary).native())));
    }
  }
  // Held until the file is closed: a live writer's temporary file is never
  // taken for one a killed writer left behind.
  ::flock(fd.get(), LOCK_EX | LOCK_NB);

  const auto fail = [&](int code) {
    folder.remove(temporary);
    return std::unexpected(IoError::from_errno(code, at_path((folder_path / temporary).native())));
  };
  // fchmod, unlike the mode given to open, is not narrowed by the umask.
  if (::fchmod(fd.get(), options.mode) != 0) return fail(errno);
  if (!write_all(fd.get(), bytes)) return fail(errno);
  // Without this a crash soon after the rename can leave the target empty: the
  // rename may reach the disk before the data does.
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (options.before_rename && !options.before_rename()) {
    folder.remove(temporary);
    return std::unexpected(IoError{IoErrorKind::changed_meanwhile, 0,
                                   "the file was changed meanwhile" + at_path(path.native())});
  }
  VELQUIN_TRY(place_file(folder, temporary, fd.get(), target, path, options));
  sync_folder(folder);
  return {};
}

}  // namespace

std::expected<void, WriteError> write_atomically(const std::filesystem::path& path,
                                                 std::string_view bytes,
                                                 const WriteOptions& options) {
  auto written = replace_content(path, bytes, options);
  // A folder that cannot be made (a read-only data folder) or a rename that
  // fails names the target, so the log says which file was not written.
  if (!written) return std::unexpected(naming(std::move(written.error()), path));
  return written;
}

}  // namespace quillow_server::fs
