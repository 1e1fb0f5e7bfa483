#include "conversation/backwards_lines.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "log/log.hpp"
#include "text/finder.hpp"

namespace quillow_server::conversation {

BackwardsLines::BackwardsLines(TranscriptFile file, std::size_t max_line)
    : file_(std::move(file)), max_line_(max_line) {}

void BackwardsLines::fail(const std::error_code& error) {
  ended_ = true;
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

std::optional<std::string_view> BackwardsLines::previous() {
  if (ended_) return std::nullopt;
  if (!started_) {
    started_ = true;
    auto size = file_.size();
    if (!size) {
      fail(size.error());
      return std::nullopt;
    }
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(*size, kBlockSize));
    if (!read_block(*size - length, length)) return std::nullopt;
    if (end_ > 0 && buffer_[end_ - 1] == '\n') {
      --end_;
      lf_after_ = true;
    }
  }
  for (;;) {
    const char* base = buffer_.data();
    const std::size_t at = text::find_last_byte(std::string_view(base, end_), '\n');
    if (at != std::string_view::npos) {
      std::string_view piece(base + at + 1, end_ - at - 1);
      end_ = at;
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

}  // namespace quillow_server::conversation
