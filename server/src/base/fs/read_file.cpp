/*
 * Opens a path for reading and reads it whole as UTF-8 text, with a byte cap. open_regular opens
 * without blocking, then uses fstat on the descriptor to reject anything that is not a regular
 * file. read_file takes that open file and its metadata and checks the recorded size against the
 * cap. It then reads into a buffer that grows, up to one byte past the cap, and fails once that
 * extra byte fills. Only after the reads end is the text checked for valid UTF-8.
 */
#include "fs/read_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "expected/expected.hpp"
#include "fs/beneath.hpp"
#include "text/utf8.hpp"

namespace quillow_server::fs {
namespace {

IoError too_large(std::size_t max_bytes) {
  // The cap is shown in MiB only when it divides evenly. For example, 8388608 gives "8 MiB" and
  // 1000000 gives "1000000 bytes".
  const std::string limit = max_bytes % mebibyte == 0
                                ? std::to_string(max_bytes / mebibyte) + " MiB"
                                : std::to_string(max_bytes) + " bytes";
  return IoError{IoErrorKind::other, EFBIG, "file larger than " + limit};
}

}  // namespace

std::expected<OpenFile, IoError> open_regular(const std::filesystem::path& path) {
  OpenFile file;
  VELQUIN_TRY_ASSIGN(file.fd, open_path(path, O_RDONLY | O_NONBLOCK));
  const int fd = file.fd.get();
  if (::fstat(fd, &file.metadata) != 0) return std::unexpected(IoError::from_errno(errno));
  if (S_ISDIR(file.metadata.st_mode)) return std::unexpected(IoError::from_errno(EISDIR));
  if (!S_ISREG(file.metadata.st_mode)) {
    return std::unexpected(IoError{IoErrorKind::other, EINVAL, "not a regular file"});
  }
  return file;
}

std::expected<WholeFile, IoError> read_file(const std::filesystem::path& path,
                                            std::size_t max_bytes) {
  VELQUIN_TRY_ASSIGN(const OpenFile file, open_regular(path));
  // A negative recorded size counts as 0, so the first buffer is one byte and growth handles
  // whatever the reads actually give.
  const auto size = static_cast<std::size_t>(std::max<off_t>(file.metadata.st_size, 0));
  if (size > max_bytes) return std::unexpected(too_large(max_bytes));

  WholeFile whole{{}, file.metadata};
  std::string& text = whole.text;
  // One byte beyond the size taken: a file that grew since is noticed by the
  // first read instead of a second one.
  text.resize(std::min(size, max_bytes) + 1);
  std::size_t length = 0;
  for (;;) {
    if (length == text.size()) {
      // The buffer never exceeds max_bytes + 1, so a full buffer past the cap means the file holds
      // more than the cap allows.
      if (length > max_bytes) return std::unexpected(too_large(max_bytes));
      // The buffer doubles, grows to at least 4096, and stops at max_bytes + 1. For example, with
      // a 10000-byte cap, a file reported empty grows 1 → 4096 → 8192 → 10001.
      text.resize(std::min(std::max(text.size() * 2, std::size_t{4096}), max_bytes + 1));
    }
    const ssize_t n = ::read(file.fd.get(), text.data() + length, text.size() - length);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  if (length > max_bytes) return std::unexpected(too_large(max_bytes));
  // The string is trimmed to the bytes actually read, dropping the unused tail of the buffer.
  text.resize(length);
  if (!text::utf8::is_valid(text)) {
    return std::unexpected(IoError::invalid_data("stream did not contain valid UTF-8"));
  }
  return whole;
}

}  // namespace quillow_server::fs
