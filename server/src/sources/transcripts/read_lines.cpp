#include "transcripts/read_lines.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fs/read_file.hpp"
#include "log/log.hpp"
#include "text/finder.hpp"

namespace quillow_server::transcripts {

namespace {

// The read buffer of one thread, reused from file to file: the start of a
// line that began in an earlier chunk (`held` bytes) followed by the chunk
// just read, so that a run beginning with a carried line is handed over
// without copying the chunk behind it. The carried bytes stay where they are
// while a chunk still fits behind them, and only move to the front when it
// does not: a transcript's large tool results end in the middle of most
// chunks, and moving that partial line after every chunk would copy about
// half of every byte read once more.
class ReadBuffer {
 public:
  // Room for one chunk right behind the `held` carried bytes at `start`;
  // returns where the carried bytes are now.
  char* reserve(const char* start, std::size_t held) {
    const std::size_t at = start == nullptr ? 0 : static_cast<std::size_t>(start - bytes_.get());
    if (at + held + read_chunk_bytes <= capacity_) return bytes_.get() + at;
    const std::size_t need = held + read_chunk_bytes;
    if (need <= capacity_) {
      if (held > 0) std::memmove(bytes_.get(), bytes_.get() + at, held);
      return bytes_.get();
    }
    const std::size_t grown = std::max({need, capacity_ * 2, kKeptBytes});
    auto bigger = std::make_unique_for_overwrite<char[]>(grown);
    if (held > 0) std::memcpy(bigger.get(), bytes_.get() + at, held);
    bytes_ = std::move(bigger);
    capacity_ = grown;
    return bytes_.get();
  }

  // Gives back what a very long line made the buffer grow to.
  void trim() {
    if (capacity_ > kKeptBytes) {
      bytes_.reset();
      capacity_ = 0;
    }
  }

 private:
  // Four chunks: the carried bytes move at most once every three chunks.
  static constexpr std::size_t kKeptBytes = 4 * read_chunk_bytes;

  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;
};

ReadBuffer& read_buffer() {
  thread_local ReadBuffer buffer;
  return buffer;
}

void warn_long_line(const std::filesystem::path& path, std::size_t max_line_bytes) {
  log::logger("quillow_server::transcripts::tail")
      ->warn("transcript line longer than {} bytes skipped: {}", max_line_bytes, path.string());
}

}  // namespace

std::expected<LinePosition, fs::IoError> read_lines_from(
    const std::filesystem::path& path, LinePosition start,
    std::span<const std::unique_ptr<tail::LineReader>> readers, std::size_t max_line_bytes) {
  auto opened = fs::open_regular(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const fs::Fd& file = opened->fd;
  if (::lseek(file.get(), static_cast<off_t>(start.offset), SEEK_SET) < 0) {
    return std::unexpected(fs::IoError::from_errno(errno));
  }

  ReadBuffer& buffer = read_buffer();
  struct Trim {
    ReadBuffer& buffer;
    ~Trim() { buffer.trim(); }
  } trim{buffer};
  std::size_t held = 0;  // bytes at `base`: a line begun in an earlier chunk
  char* base = nullptr;
  LinePosition at = start;
  const auto hand = [&](std::string_view run) {
    tail::RunMarks marks(run);
    for (const auto& reader : readers)
      reader->read_marked(marks);
    at.offset += run.size();
  };
  // Keeps `rest` (bytes inside the buffer) as the carried line start, where
  // it lies.
  const auto hold = [&](std::string_view rest) {
    base = const_cast<char*>(rest.data());
    held = rest.size();
  };

  for (;;) {
    base = buffer.reserve(held == 0 ? nullptr : base, held);
    const ssize_t n = ::read(file.get(), base + held, read_chunk_bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fs::IoError::from_errno(errno));
    }
    if (n == 0) return at;
    std::string_view chunk(base + held, static_cast<std::size_t>(n));

    if (at.inside_long_line) {  // nothing is held then
      const std::size_t newline = chunk.find('\n');
      if (newline == std::string_view::npos) {
        at.offset += chunk.size();
        continue;
      }
      at.offset += newline + 1;
      at.inside_long_line = false;
      chunk.remove_prefix(newline + 1);
    }

    const std::size_t last = text::find_last_byte(chunk, '\n');
    if (last == std::string_view::npos) {
      if (held + chunk.size() > max_line_bytes) {
        // Not gathered any further: skip to the next newline.
        at.offset += held + chunk.size();
        at.inside_long_line = true;
        held = 0;
        buffer.trim();
        warn_long_line(path, max_line_bytes);
      } else {
        if (held == 0) {
          hold(chunk);
        } else {
          held += chunk.size();  // the chunk lies right behind the held bytes
        }
      }
      continue;
    }
    const std::size_t run_end = last + 1;
    if (held != 0) {
      const std::size_t first = chunk.find('\n');
      if (held + first > max_line_bytes) {
        at.offset += held + first + 1;
        held = 0;
        warn_long_line(path, max_line_bytes);
        chunk.remove_prefix(first + 1);
        if (first + 1 < run_end) hand(chunk.substr(0, run_end - first - 1));
        hold(chunk.substr(run_end - first - 1));
        continue;
      }
      hand(std::string_view(base, held + run_end));
    } else {
      hand(chunk.substr(0, run_end));
    }
    hold(chunk.substr(run_end));
    if (held > max_line_bytes) {
      at.offset += held;
      at.inside_long_line = true;
      held = 0;
      warn_long_line(path, max_line_bytes);
    }
  }
}

}  // namespace quillow_server::transcripts
