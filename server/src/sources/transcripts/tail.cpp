#include "transcripts/tail.hpp"

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <string>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "fs/io_error.hpp"
#include "log/log.hpp"
#include "transcripts/files.hpp"
#include "transcripts/read_lines.hpp"
#include "watch/path_order.hpp"

namespace quillow_server::transcripts::tail {

Tail::Tail(std::filesystem::path projects, std::vector<std::shared_ptr<LinesIndex>> indexes,
           std::size_t max_line_bytes)
    : projects_(std::move(projects)),
      indexes_(std::move(indexes)),
      max_line_bytes_(max_line_bytes) {}

bool Tail::read_all() {
  auto batch = batch_.lock();
  const std::vector<std::filesystem::path> files = transcript_files(projects_);
  // The metadata read here for the sizes also starts each file's read: a
  // transcript's metadata is read once (the folder holds many small files).
  std::vector<std::optional<FileMetadata>> listed;
  listed.reserve(files.size());
  std::uint64_t total = 0;
  for (const auto& file : files) {
    listed.push_back(file_metadata(file));
    total += listed.back() ? listed.back()->size : 0;
  }
  total_bytes_.store(total);
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag.store(true, std::memory_order_release); }
  } done{first_read_done_};
  return read_batch(files, &listed);
}

bool Tail::read_changed(std::vector<std::filesystem::path> paths) {
  if (paths.empty()) paths = transcript_files(projects_);
  auto batch = batch_.lock();
  watch::sort_unique_paths(paths);
  // The watcher's filter already keeps to transcripts; checked again here so
  // that no caller can make the tail read (and index) an arbitrary file.
  std::erase_if(
      paths, [this](const auto& path) { return !is_transcript(path) || !is_below_projects(path); });
  return read_batch(paths, nullptr);
}

bool Tail::is_below_projects(const std::filesystem::path& path) const {
  auto p = path.begin();
  for (auto f = projects_.begin(); f != projects_.end(); ++f, ++p) {
    // A trailing "/" on the projects folder is an empty last component.
    if (f->empty() && std::next(f) == projects_.end()) break;
    if (p == path.end() || f->native() != p->native()) return false;
  }
  if (p == path.end()) return false;
  for (; p != path.end(); ++p) {
    if (p->native() == "..") return false;
  }
  return true;
}

bool Tail::read_batch(const std::vector<std::filesystem::path>& paths,
                      const std::vector<std::optional<FileMetadata>>* listed) {
  const auto size_of = [listed](std::size_t i) -> std::uint64_t {
    const std::optional<FileMetadata>& metadata = (*listed)[i];
    return metadata ? metadata->size : 0;
  };
  // With sizes known, the biggest files start first: one file is one job, so
  // a 200 MB transcript picked up last would leave the other threads idle.
  std::vector<std::size_t> order(paths.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (listed != nullptr) {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return size_of(a) > size_of(b); });
  }
  std::atomic<bool> changed{false};
  // Every thread of the pool takes the next file in that order when it is
  // free. (Split ranges would hand one thread a run of the largest files to
  // read one after the other while the others run out of work.)
  std::atomic<std::size_t> next{0};
  const auto worker = [&] {
    for (std::size_t k = next.fetch_add(1); k < order.size(); k = next.fetch_add(1)) {
      const std::size_t i = order[k];
      const std::optional<FileMetadata>* metadata = listed != nullptr ? &(*listed)[i] : nullptr;
      const bool read = metadata != nullptr && metadata->has_value()
                            ? read_one(paths[i], **metadata, true)
                            : read_one(paths[i]);
      if (read) changed.store(true, std::memory_order_relaxed);
      if (listed != nullptr) read_bytes_.fetch_add(size_of(i));
    }
  };
  const auto threads = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
  tbb::parallel_for(std::size_t{0}, std::min(threads, order.size()),
                    [&](std::size_t) { worker(); });
  return changed.load();
}

bool Tail::skip_irregular(const std::filesystem::path& path, const FileMetadata& metadata) {
  const Offset skipped{0, false, metadata.id, true};
  {
    auto offsets = offsets_.lock();
    auto [it, added] = offsets->try_emplace(path.native(), skipped);
    if (!added) {
      const Offset& known = it->second;
      if (known.irregular && known.file == skipped.file) {
        return false;
      }
      it->second = skipped;
    }
  }
  // A FIFO would block a plain read and a device never end it: nothing is
  // opened, and the file is named once.
  const std::string why = metadata.kind == FileKind::folder
                              ? fs::IoError::from_errno(EISDIR).message
                              : std::string("not a regular file");
  log::logger("quillow_server::transcripts::tail")
      ->warn("transcript not read: {}: {}", path.string(), why);
  return false;
}

bool Tail::read_one(const std::filesystem::path& path) {
  const auto metadata = file_metadata(path);
  if (!metadata) return false;
  return read_one(path, *metadata, false);
}

bool Tail::read_one(const std::filesystem::path& path, const FileMetadata& metadata, bool listed) {
  if (metadata.kind != FileKind::regular) return skip_irregular(path, metadata);

  std::optional<Offset> stored;
  {
    auto offsets = offsets_.lock();
    if (auto it = offsets->find(path.native()); it != offsets->end()) stored = it->second;
  }
  // Kept offsets belong to one file: a transcript replaced by another one (a
  // new inode under the same name) is read from its start, not from the
  // middle of one of its lines.
  LinePosition start;
  if (stored && !stored->irregular && stored->file == metadata.id &&
      metadata.size >= stored->offset) {
    start = LinePosition{stored->offset, stored->inside_long_line};
  }

  const ReadStart read_start{path, metadata.created_ms, start.offset};
  std::vector<std::unique_ptr<LineReader>> readers;
  readers.reserve(indexes_.size());
  for (const auto& index : indexes_)
    readers.push_back(index->reader(read_start));

  const auto end = read_lines_from(path, start, readers, max_line_bytes_);
  // A file gone since it was listed is passed over as one whose metadata
  // cannot be read: silently, its offset kept.
  if (!end && listed && !file_metadata(path)) return false;
  if (!end) {
    offsets_.lock()->erase(path.native());
    readers.clear();
    log::logger("quillow_server::transcripts::tail")
        ->warn("transcript not read: {}: {}", path.string(), end.error().message);
    return false;
  }
  offsets_.lock()->insert_or_assign(path.native(),
                                    Offset{end->offset, end->inside_long_line, metadata.id});
  bool changed = false;
  for (auto& reader : readers) {
    if (std::move(*reader).keep()) changed = true;
    reader.reset();
  }
  return changed;
}

std::optional<Progress> Tail::progress() const {
  if (first_read_done()) return std::nullopt;
  return Progress{read_bytes_.load(), total_bytes_.load()};
}

}  // namespace quillow_server::transcripts::tail
