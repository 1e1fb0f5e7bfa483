/*
 * Reads a file from a saved LinePosition and hands each run of complete, newline-terminated lines
 * to every LineReader, returning the position after the last byte handed. A line longer than
 * max_line_bytes is skipped with a warning, and inside_long_line carries that skip across chunks
 * and across calls. A partial line at end of file is neither handed nor counted in the returned
 * offset, so the next call reads it again from its start.
 */
#include "transcripts/read_lines.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "log/log.hpp"

namespace quillow_server::transcripts {

namespace {

// Closes the descriptor when the read ends.
class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  const int fd_;
};

// One read buffer per thread, reused from file to file.
char* chunk_buffer() {
  // One buffer of read_chunk_bytes per thread, kept until the thread exits.
  thread_local const std::unique_ptr<char[]> buffer(new char[read_chunk_bytes]);
  return buffer.get();
}

void warn_long_line(const std::filesystem::path& path, std::size_t max_line_bytes) {
  log::logger("quillow_server::transcripts::tail")
      ->warn("transcript line longer than {} bytes skipped: {}", max_line_bytes, path.string());
}

}  // namespace

std::expected<LinePosition, std::error_code> read_lines_from(
    const std::filesystem::path& path, LinePosition start,
    std::span<const std::unique_ptr<tail::LineReader>> readers, std::size_t max_line_bytes) {
  // File closes the descriptor on every return path, including the error returns.
  const File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  if (::lseek(file.get(), static_cast<off_t>(start.offset), SEEK_SET) < 0) {
    return std::unexpected(std::error_code(errno, std::system_category()));
  }

  char* const buffer = chunk_buffer();
  std::string carry;  // the start of a line that began in an earlier chunk
  LinePosition at = start;
  const auto hand = [&](std::string_view run) {
    for (const auto& reader : readers)
      reader->read(run);
    at.offset += run.size();
  };

  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, read_chunk_bytes);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::system_category()));
    }
    // At end of file, any carried partial line is dropped; the offset still points at its first
    // byte.
    if (n == 0) return at;
    std::string_view chunk(buffer, static_cast<std::size_t>(n));

    // The rest of a skipped line is discarded up to and including its newline; a chunk with no
    // newline is consumed whole.
    if (at.inside_long_line) {
      const std::size_t newline = chunk.find('\n');
      if (newline == std::string_view::npos) {
        at.offset += chunk.size();
        continue;
      }
      at.offset += newline + 1;
      at.inside_long_line = false;
      chunk.remove_prefix(newline + 1);
    }

    // Everything up to and including the last newline is complete lines; the bytes after it start
    // a line that is not yet finished.
    const auto* last = static_cast<const char*>(::memrchr(chunk.data(), '\n', chunk.size()));
    if (last == nullptr) {
      // For example, with a limit of 1000, a carry of 900 bytes plus a 200-byte chunk with no
      // newline gives 1100 > 1000, so the line is skipped.
      if (carry.size() + chunk.size() > max_line_bytes) {
        // Not gathered any further: skip to the next newline.
        at.offset += carry.size() + chunk.size();
        at.inside_long_line = true;
        carry.clear();
        carry.shrink_to_fit();
        warn_long_line(path, max_line_bytes);
      } else {
        carry.append(chunk);
      }
      continue;
    }
    const std::size_t run_end = static_cast<std::size_t>(last - chunk.data()) + 1;
    if (!carry.empty()) {
      const std::size_t first = chunk.find('\n');
      // first is the index of the chunk's first newline, so carry.size() + first is the length of
      // the carried line without its newline.
      if (carry.size() + first > max_line_bytes) {
        at.offset += carry.size() + first + 1;
        carry.clear();
        carry.shrink_to_fit();
        warn_long_line(path, max_line_bytes);
        chunk.remove_prefix(first + 1);
        // Any complete lines after the skipped one are still handed, and the bytes after the last
        // newline become the new carry.
        if (first + 1 < run_end) hand(chunk.substr(0, run_end - first - 1));
        carry.assign(chunk.substr(run_end - first - 1));
        continue;
      }
      carry.append(chunk.substr(0, run_end));
      // The carried start and the chunk's complete lines are handed as one run, so readers see
      // whole lines.
      hand(carry);
      carry.assign(chunk.substr(run_end));
    } else {
      hand(chunk.substr(0, run_end));
      carry.assign(chunk.substr(run_end));
    }
    // The unfinished tail is already longer than the limit, so the line is skipped now; the offset
    // moves past the bytes read so far.
    if (carry.size() > max_line_bytes) {
      at.offset += carry.size();
      at.inside_long_line = true;
      carry.clear();
      warn_long_line(path, max_line_bytes);
    }
  }
}

}  // namespace quillow_server::transcripts
