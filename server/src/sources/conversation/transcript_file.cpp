/*
 * Opens a transcript with fs::open_regular and reads it only through pread at explicit offsets, so
 * the descriptor's own position never matters to a read. read_exact_at repeats read_at until its
 * span is full. A zero-byte read before then is reported as file_became_shorter. for_each_line
 * reads 1 MiB chunks from offset 0 and hands over each newline-ended line. It carries a partial
 * line from one read into the next, and hands over any unterminated rest once the file ends.
 */
#include "conversation/transcript_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "fs/read_file.hpp"

namespace quillow_server::conversation {
namespace {

// Error category with a single code, 1, meaning a read ran out before its span was filled; the
// message ignores the value.
class ShorterFileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "transcript"; }
  std::string message(int) const override { return "the file became shorter while it was read"; }
};

// Any size reads the same lines; a larger one means fewer reads.
constexpr std::size_t kReadSize = std::size_t{1} << 20;

std::error_code last_error() {
  return {errno, std::system_category()};
}

}  // namespace

std::error_code file_became_shorter() {
  // The function-local static gives one category object for every call, so error codes from
  // different calls compare equal.
  static const ShorterFileCategory category;
  return {1, category};
}

std::expected<TranscriptFile, std::error_code> TranscriptFile::open(
    const std::filesystem::path& path) {
  auto opened = fs::open_regular(path);
  if (!opened) return std::unexpected(opened.error().error_code());
  return TranscriptFile(std::move(opened->fd));
}

std::expected<std::uint64_t, std::error_code> TranscriptFile::size() const {
  const off_t end = ::lseek(fd_.get(), 0, SEEK_END);
  if (end < 0) return std::unexpected(last_error());
  return static_cast<std::uint64_t>(end);
}

std::expected<std::size_t, std::error_code> TranscriptFile::read_at(
    std::uint64_t offset, std::span<std::byte> out) const {
  for (;;) {
    const ssize_t n = ::pread(fd_.get(), out.data(), out.size(), static_cast<off_t>(offset));
    // A short count is returned as it is; only EINTR is retried, and any other failure returns
    // errno at once.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

std::expected<void, std::error_code> TranscriptFile::read_exact_at(std::uint64_t offset,
                                                                   std::span<std::byte> out) const {
  while (!out.empty()) {
    auto n = read_at(offset, out);
    if (!n) return std::unexpected(n.error());
    // Zero bytes while the span is still unfilled means the end came before the size the caller
    // expected.
    if (*n == 0) return std::unexpected(file_became_shorter());
    offset += *n;
    out = out.subspan(*n);
  }
  return {};
}

std::expected<void, std::error_code> for_each_line(
    const std::filesystem::path& path, const std::function<bool(std::string_view)>& line) {
  auto file = TranscriptFile::open(path);
  if (!file) return std::unexpected(file.error());
  std::vector<char> buffer(kReadSize);
  std::string carry;  // the start of a line that continues in the next read
  std::uint64_t offset = 0;
  for (;;) {
    auto n = file->read_at(offset, std::as_writable_bytes(std::span(buffer)));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    offset += *n;
    std::string_view chunk(buffer.data(), *n);
    for (;;) {
      const std::size_t lf = chunk.find('\n');
      if (lf == std::string_view::npos) break;
      bool more = true;
      // With nothing carried, the line is viewed in the buffer without a copy. Example: a read
      // ending "ab" followed by one starting "c\n" hands "abc" from the carry.
      if (carry.empty()) {
        more = line(chunk.substr(0, lf));
      } else {
        carry.append(chunk.substr(0, lf));
        more = line(carry);
        carry.clear();
      }
      // Stopping early counts as success, and any carried text is dropped.
      if (!more) return {};
      chunk.remove_prefix(lf + 1);
    }
    // The rest after the last newline is kept; for a line longer than a chunk it grows across
    // several reads.
    carry.append(chunk);
  }
  if (!carry.empty()) line(carry);
  return {};
}

}  // namespace quillow_server::conversation
