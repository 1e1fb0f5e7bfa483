#pragma once

// The interfaces through which the transcript tail feeds a line index (the
// message search index, the artifact history). The tail never looks into an
// index; an index never touches files.
//
// Calling protocol, for every read of one file:
// 1. `LinesIndex::reader` is called exactly once, before anything is read,
//    with the file's ReadStart; one reader per index, made in index order.
// 2. `LineReader::read` is called zero or more times with consecutive runs of
//    complete lines, in file order, all on the thread that reads that file;
//    for each run the readers are called in index order. The tail calls
//    `read_marked` with the run's RunMarks, which is `read` unless the reader
//    takes the run's marked lines from it.
// 3. When the read ended without error, the file's new offset is already
//    stored when `keep` is called, once per reader, in index order. The tail's
//    batch lock is held then; its offsets lock is not.
// 4. When the read failed, the readers are destroyed without `keep`: whatever
//    they collected must be discarded.
// 5. Reads of different files run at the same time on different threads, so
//    `reader` and `keep` of one index are called concurrently for different
//    files: an index guards its own state with its own lock. The same file is
//    never read twice at the same time.
// 6. A read that finds nothing new still makes the readers and calls `keep`.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "text/line_markers.hpp"

namespace quillow_server::transcripts::tail {

// What an index is told when the read of one file begins.
struct ReadStart {
  std::filesystem::path path;  // the transcript, spelled as the tail was handed it
  double created = 0;          // creation time, ms since the Unix epoch (0: unknown)
  std::uint64_t offset = 0;    // where this read starts; 0: from the beginning
                               // (first read, a file that shrank or was replaced,
                               // or one whose last read failed)
};

// One run of lines as the tail hands it to every reader, with the lines that
// hold byte markers worked out once for all of them: the indexes search the
// same bytes for their markers, and one pass serves them all. Used on one
// thread, for the duration of the run's `read_marked` calls.
class RunMarks {
 public:
  explicit RunMarks(std::string_view run) : run_(run) {}
  RunMarks(const RunMarks&) = delete;
  RunMarks& operator=(const RunMarks&) = delete;

  std::string_view run() const { return run_; }

  // The lines of the run that hold any of `markers`: searched on the first
  // call, and again only when asked for another set of markers. The list is
  // valid until the next call with another set.
  const std::vector<text::MarkedLine>& lines(const text::LineMarkers& markers) {
    if (markers_ != &markers) {
      lines_.clear();
      markers.mark(run_, lines_);
      markers_ = &markers;
    }
    return lines_;
  }

 private:
  const std::string_view run_;
  const text::LineMarkers* markers_ = nullptr;
  std::vector<text::MarkedLine> lines_;
};

// A per-file reader made by an index for one read of one file.
class LineReader {
 public:
  virtual ~LineReader() = default;

  // A run of one or more complete lines: the bytes end with '\n' and hold no
  // partial line. Lines are not split out, CR is not removed, and the bytes
  // are not checked as UTF-8. The view is valid only during the call.
  virtual void read(std::string_view lines) = 0;

  // `read` of `marks.run()`, for a reader that may take the run's marked
  // lines from `marks` instead of searching the run itself. Whatever a
  // reader does, the result is that of `read`.
  virtual void read_marked(RunMarks& marks) { read(marks.run()); }

  // Commits what this reader collected into its index; called at most once,
  // after the whole read of the file succeeded, and the reader is destroyed
  // right after. True when the index changed in a way the web client should
  // see.
  virtual bool keep() && = 0;
};

// An index fed by the tail.
class LinesIndex {
 public:
  virtual ~LinesIndex() = default;

  // A reader for this one read of this one file. Called concurrently for
  // different files.
  virtual std::unique_ptr<LineReader> reader(const ReadStart& start) = 0;
};

}  // namespace quillow_server::transcripts::tail
