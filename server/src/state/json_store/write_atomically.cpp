#include "json_store/write_atomically.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace quillow_server::json_store {
namespace {

constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameLength = 6;
constexpr int kMaxTakenNames = 65536;

void ensure_sodium() {
  // sodium_init is safe to call from several threads and more than once.
  static const int ready = sodium_init();
  if (ready < 0) std::abort();
}

std::string temporary_name() {
  std::string name = ".tmp";
  for (int i = 0; i < kNameLength; ++i) {
    name += kNameAlphabet[randombytes_uniform(static_cast<uint32_t>(kNameAlphabet.size()))];
  }
  return name;
}

// Makes `folder` and every missing folder above it with 0700.
std::expected<void, WriteError> make_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return {};
  const auto parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (auto made = make_folders(parent); !made) return made;
  }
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

}  // namespace

std::expected<void, WriteError> write_atomically(const std::filesystem::path& path,
                                                 std::string_view bytes,
                                                 const WriteOptions& options) {
  ensure_sodium();
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  if (auto made = make_folders(folder); !made) return made;

  std::filesystem::path temporary;
  int fd = -1;
  for (int taken = 0; fd < 0; ++taken) {
    if (taken == kMaxTakenNames) {
      return std::unexpected(IoError{IoErrorKind::other, EEXIST,
                                     "too many temporary files exist" + at_path(folder.native())});
    }
    temporary = folder / temporary_name();
    fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
      return std::unexpected(IoError::from_errno(errno, at_path(temporary.native())));
    }
  }

  const auto fail = [&](int code, std::string_view suffix) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return std::unexpected(IoError::from_errno(code, suffix));
  };
  // fchmod, unlike the mode given to open, is not narrowed by the umask.
  if (::fchmod(fd, options.mode) != 0) return fail(errno, at_path(temporary.native()));
  if (!write_all(fd, bytes)) return fail(errno, at_path(temporary.native()));
  // Without this a crash soon after the rename can leave the target empty: the
  // rename may reach the disk before the data does.
  if (::fsync(fd) != 0) return fail(errno, at_path(temporary.native()));
  if (options.before_rename && !options.before_rename()) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return std::unexpected(IoError{IoErrorKind::changed_meanwhile, 0,
                                   "the file was changed meanwhile" + at_path(path.native())});
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno, {});
  ::close(fd);
  return {};
}

}  // namespace quillow_server::json_store
