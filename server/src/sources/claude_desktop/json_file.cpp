#include "claude_desktop/json_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "text/utf8.hpp"

namespace quillow_server::claude_desktop::json_file {

std::expected<std::optional<std::string>, ReadError> read_text(const std::filesystem::path& path) {
  // POSIX calls rather than streams: a stream opens a folder and reads
  // nothing, where a folder at the path must be an error.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return std::optional<std::string>();
    const std::error_code code(err, std::generic_category());
    return std::unexpected(ReadError::io(code, code.message()));
  }
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::error_code code(errno, std::generic_category());
      ::close(fd);
      return std::unexpected(ReadError::io(code, code.message()));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!text::utf8::is_valid(text)) {
    return std::unexpected(ReadError::io(std::make_error_code(std::errc::illegal_byte_sequence),
                                         "stream did not contain valid UTF-8"));
  }
  return std::optional<std::string>(std::move(text));
}

}  // namespace quillow_server::claude_desktop::json_file
