#pragma once

// The transcript tail: follows every Claude Code transcript (a ".jsonl" file
// at any depth below the projects folder) incrementally. Per file it
// remembers how far it has read, reads only what was appended since, hands the
// new complete lines to every line index it feeds, and lets each index commit
// what it found once the file was read without error. It deals in bytes and
// newline characters only; what a line means is the indexes' business.
//
// Nothing is persisted: each start of the server reads every transcript from
// its beginning.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sync/poison.hpp"
#include "transcripts/file_metadata.hpp"
#include "transcripts/lines_index.hpp"

namespace quillow_server::transcripts::tail {

// Lines longer than this are not gathered: the bytes up to their newline are
// skipped (one warning names the file). A transcript that never writes a
// newline must not fill memory, nor be read again from its start at every
// change.
inline constexpr std::size_t default_max_line_bytes = std::size_t{64} << 20;

// First-read progress, for the sessions payload.
struct Progress {
  std::uint64_t read_bytes = 0;
  std::uint64_t total_bytes = 0;
};

class Tail {
 public:
  // A tail with no offsets, both progress counters 0 and the first read not
  // done. `indexes` are fed in this order. `max_line_bytes` bounds a gathered
  // line (see default_max_line_bytes).
  Tail(std::filesystem::path projects, std::vector<std::shared_ptr<LinesIndex>> indexes,
       std::size_t max_line_bytes = default_max_line_bytes);

  Tail(const Tail&) = delete;
  Tail& operator=(const Tail&) = delete;

  // The first read of every transcript, with progress. Takes the batch lock
  // for the whole read (blocking until an earlier batch ends) and reads the
  // files in parallel on the oneTBB pool, each thread taking the next file
  // (the largest first) whenever it is free; sets the first-read-done flag
  // however it ends. True when any index reported a change. Called once, by
  // the follow worker.
  bool read_all();

  // Reads the given transcripts from their offsets, each once; an empty list
  // means every transcript, listed again. Paths that do not lie below the
  // projects folder (as spelled) or do not end in ".jsonl" are ignored. Takes
  // the batch lock; blocks until the batch is read. True when any index
  // reported a change. Progress is not touched.
  bool read_changed(std::vector<std::filesystem::path> paths);

  // Reads one transcript from its offset and feeds the indexes; true when an
  // index reported a change. A file whose metadata cannot be read (deleted)
  // gives false, silently, and keeps its offset. Anything but a regular file
  // under a transcript's name (a folder, a FIFO, a device) gives false without
  // a reader made or a byte read, and the WARN "transcript not read: {}: {}"
  // once for as long as it stays that one file. A file that cannot be opened
  // or read gives false, the WARN "transcript not read: {}: {}", forgets its
  // offset and commits nothing. A file whose (device, inode) differs from the
  // one the offset was taken from, or that shrank below it, is read from 0.
  // REQUIRES: the caller holds the batch lock (read_all and read_changed do),
  // so the same file is never read twice at once.
  bool read_one(const std::filesystem::path& path);

  // While the first read has not ended: its progress; nullopt afterwards.
  // Lock-free; callable from any thread at any time.
  std::optional<Progress> progress() const;

  bool first_read_done() const { return first_read_done_.load(std::memory_order_acquire); }

  const std::filesystem::path& projects() const { return projects_; }

 private:
  // How far a file has been read, and which file that was.
  struct Offset {
    std::uint64_t offset = 0;
    bool inside_long_line = false;  // the offset lies inside a skipped over-long line
    FileId file;
    bool irregular = false;  // not a regular file: skipped, and warned about once
  };

  // `listed`: the metadata each path had when it was listed (the first
  // read), which then also gives the progress sizes.
  bool read_batch(const std::vector<std::filesystem::path>& paths,
                  const std::vector<std::optional<FileMetadata>>* listed);
  // read_one with the file's metadata already read; `listed` when it was
  // read while listing rather than right before.
  bool read_one(const std::filesystem::path& path, const FileMetadata& metadata, bool listed);
  bool is_below_projects(const std::filesystem::path& path) const;
  // read_one for a path whose metadata says it is no regular file.
  bool skip_irregular(const std::filesystem::path& path, const FileMetadata& metadata);

  const std::filesystem::path projects_;
  const std::vector<std::shared_ptr<LinesIndex>> indexes_;
  const std::size_t max_line_bytes_;
  sync::Mutex<std::unordered_map<std::string, Offset>> offsets_{"transcript offsets lock"};
  struct Nothing {};
  sync::Mutex<Nothing> batch_{"transcript batch lock"};
  std::atomic<std::uint64_t> read_bytes_{0};
  std::atomic<std::uint64_t> total_bytes_{0};
  std::atomic<bool> first_read_done_{false};
};

}  // namespace quillow_server::transcripts::tail
