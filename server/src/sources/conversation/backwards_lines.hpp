#pragma once

// Reads a transcript's lines from its last to its first, in fixed blocks from
// the end, so that the newest part of a long transcript costs only its tail.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversation/transcript_file.hpp"
#include "text/finder.hpp"

namespace quillow_server::conversation {

class BackwardsLines {
 public:
  static constexpr std::size_t kBlockSize = 65'536;
  // Claude Code writes tool results of a few MB on one line; a line past this
  // size is no transcript entry we can show, and gathering it whole would let
  // one damaged file (no line feeds at all) take as much memory as its size.
  static constexpr std::size_t kDefaultMaxLine = std::size_t{64} << 20;

  // Nothing is read until the first call of `previous`. `max_line` is for
  // tests; callers keep the default.
  explicit BackwardsLines(TranscriptFile file, std::size_t max_line = kDefaultMaxLine);

  // The line before the previous one returned (the file's last line on the
  // first call), without its "\n" and without a "\r" right before that "\n".
  // A final "\n" yields no empty last line; empty lines inside the file are
  // returned as empty lines; the first line of the file only when not empty.
  // Lines longer than `max_line` are passed over unread. The view stays valid
  // until the next call. None once the start of the file is passed, or when a
  // read fails: the failure is logged as a warning on
  // "quillow_server::conversation::chain" and reading ends.
  // Bytes appended to the file after the first call are not seen.
  std::optional<std::string_view> previous();

  // As `previous`, passing over the lines that do not hold `needle` as a byte
  // substring. Looking for one entry far back in a long transcript is a
  // search through megabytes, so the complete lines of each block read are
  // searched together instead of one by one.
  // REQUIRES: `needle` holds no line feed.
  std::optional<std::string_view> previous_holding(const text::Finder& needle);

  // The file position where the line returned last begins.
  std::uint64_t line_start() const { return line_start_; }

  // Goes back to a line start taken from `line_start` earlier: the next
  // `previous` returns the line that ends just before it, as if the lines
  // between had not been read yet. A chain whose parent is on no line goes on
  // from the entry that named it; the block there is read again. Nothing
  // happens after a failed read: reading stays ended.
  void rewind_to(std::uint64_t line_start);

  // Whether reading ended on a failed read rather than at the start of the
  // file.
  bool failed() const { return failed_; }

 private:
  bool read_block(std::uint64_t start, std::size_t length);
  void fail(const std::error_code& error);
  std::string_view finish_line(std::string_view last_piece);
  bool read_last_block(std::uint64_t end);
  void skip_to_last_holding(const text::Finder& needle);

  TranscriptFile file_;
  const std::size_t max_line_;
  bool started_ = false;
  bool ended_ = false;
  bool failed_ = false;
  std::uint64_t line_start_ = 0;
  std::uint64_t block_start_ = 0;  // file position of buffer_[0]
  std::size_t end_ = 0;            // end of the unread part of buffer_
  bool lf_after_ = false;          // the byte after the unread part is a line feed
  std::vector<char> buffer_;
  // Pieces of a line that spans blocks, newest (rightmost) first, and the
  // joined line handed out last.
  std::vector<std::string> pieces_;
  std::size_t pieces_size_ = 0;
  bool oversized_ = false;
  std::string joined_;
};

}  // namespace quillow_server::conversation
