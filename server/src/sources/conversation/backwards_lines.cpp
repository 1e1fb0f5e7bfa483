#include "conversation/backwards_lines.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "log/log.hpp"
#include "text/finder.hpp"

namespace quillow_server::conversation {

BackwardsLines::BackwardsLines(TranscriptFile file, std::size_t max_line)
    : file_(std::move(file)), max_line_(max_line) {}

void BackwardsLines::fail(const std::error_code& error) {
  ended_ = true;
  failed_ = true;
  pieces_.clear();
  log::logger("quillow_server::conversation::chain")
      ->warn("transcript not read to its start: {}", error.message());
}

bool BackwardsLines::read_block(std::uint64_t start, std::size_t length) {
  buffer_.resize(kBlockSize);
  auto read = file_.read_exact_at(
      start, std::span<std::byte>(reinterpret_cast<std::byte*>(buffer_.data()), length));
  if (!read) {
    fail(read.error());
    return false;
  }
  block_start_ = start;
  end_ = length;
  return true;
}

std::string_view BackwardsLines::finish_line(std::string_view last_piece) {
  std::string_view line = last_piece;
  if (!pieces_.empty()) {
    joined_.clear();
    joined_.reserve(pieces_size_ + last_piece.size());
    joined_.append(last_piece);
    for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it)
      joined_.append(*it);
    pieces_.clear();
    line = joined_;
  }
  pieces_size_ = 0;
  if (lf_after_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  lf_after_ = true;
  return line;
}

// Reads the block that ends at `end` (the end of the file, or a line start)
// and drops the line feed just before `end`, so that it yields no empty line.
bool BackwardsLines::read_last_block(std::uint64_t end) {
  const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(end, kBlockSize));
  if (!read_block(end - length, length)) return false;
  lf_after_ = false;
  if (end_ > 0 && buffer_[end_ - 1] == '\n') {
    --end_;
    lf_after_ = true;
  }
  return true;
}

void BackwardsLines::rewind_to(std::uint64_t line_start) {
  if (failed_) return;
  started_ = true;
  pieces_.clear();
  pieces_size_ = 0;
  oversized_ = false;
  ended_ = line_start == 0;
  if (!ended_) read_last_block(line_start);
}

std::optional<std::string_view> BackwardsLines::previous() {
  if (ended_) return std::nullopt;
  if (!started_) {
    started_ = true;
    auto size = file_.size();
    if (!size) {
      fail(size.error());
      return std::nullopt;
    }
    if (!read_last_block(*size)) return std::nullopt;
  }
  for (;;) {
    const char* base = buffer_.data();
    const std::size_t at = text::find_last_byte(std::string_view(base, end_), '\n');
    if (at != std::string_view::npos) {
      std::string_view piece(base + at + 1, end_ - at - 1);
      end_ = at;
      line_start_ = block_start_ + at + 1;
      if (oversized_ || pieces_size_ + piece.size() > max_line_) {
        // Passed over: the line ends here, go on with the one before it.
        oversized_ = false;
        pieces_.clear();
        pieces_size_ = 0;
        lf_after_ = true;
        continue;
      }
      return finish_line(piece);
    }
    std::string_view piece(base, end_);
    if (block_start_ == 0) {
      ended_ = true;
      end_ = 0;
      line_start_ = 0;
      if (oversized_ || pieces_size_ + piece.size() > max_line_) {
        pieces_.clear();
        return std::nullopt;
      }
      std::string_view line = finish_line(piece);
      if (line.empty()) return std::nullopt;
      return line;
    }
    if (!oversized_) {
      if (pieces_size_ + piece.size() > max_line_) {
        oversized_ = true;
        pieces_.clear();
        pieces_size_ = 0;
      } else {
        pieces_.emplace_back(piece);
        pieces_size_ += piece.size();
      }
    }
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(block_start_, kBlockSize));
    if (!read_block(block_start_ - length, length)) return std::nullopt;
  }
}

std::optional<std::string_view> BackwardsLines::previous_holding(const text::Finder& needle) {
  for (;;) {
    // Only at a line boundary: nothing of a line is held back in pieces.
    if (started_ && !ended_ && lf_after_ && pieces_.empty() && !oversized_) {
      skip_to_last_holding(needle);
    }
    auto line = previous();
    if (!line || needle.in(*line)) return line;
  }
}

// Ends the unread part of the block after the last complete line that holds
// the needle, or, when none does, before the first complete line, so that
// `previous` goes on with the piece at the block's start.
void BackwardsLines::skip_to_last_holding(const text::Finder& needle) {
  const char* base = buffer_.data();
  const void* lf = std::memchr(base, '\n', end_);
  if (lf == nullptr) return;  // no complete line in this block
  const std::size_t first = static_cast<std::size_t>(static_cast<const char*>(lf) - base) + 1;
  std::size_t last = std::string_view::npos;
  for (std::size_t from = first;;) {
    const std::size_t at = needle.find(std::string_view(base + from, end_ - from));
    if (at == std::string_view::npos) break;
    last = from + at;
    from = last + 1;
  }
  if (last == std::string_view::npos) {
    end_ = first - 1;  // the byte there is the line feed that ends the piece
    return;
  }
  if (const void* end = std::memchr(base + last, '\n', end_ - last); end != nullptr) {
    end_ = static_cast<std::size_t>(static_cast<const char*>(end) - base);
  }
}

}  // namespace quillow_server::conversation
