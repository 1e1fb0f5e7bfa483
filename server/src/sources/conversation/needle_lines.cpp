#include "conversation/needle_lines.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "conversation/transcript_file.hpp"
#include "text/finder.hpp"

namespace quillow_server::conversation {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Blocks this size stay in the processor's cache between the copy out of
// the page cache and the search.
constexpr std::size_t kBlockSize = std::size_t{256} << 10;
// Reading a file out of the page cache stops getting faster beyond a few
// readers, and the server runs many requests at once.
constexpr std::size_t kMaxParts = 4;

// The needles in groups that one pass over the bytes tests together.
class Needles {
 public:
  explicit Needles(std::span<const std::string> needles) {
    for (std::size_t i = 0; i < needles.size(); i += text::AnyFinder::max_terms) {
      const std::size_t n = std::min(text::AnyFinder::max_terms, needles.size() - i);
      groups_.emplace_back(
          std::vector<std::string>(needles.begin() + static_cast<std::ptrdiff_t>(i),
                                   needles.begin() + static_cast<std::ptrdiff_t>(i + n)));
    }
    for (const std::string& needle : needles)
      longest_ = std::max(longest_, needle.size());
  }

  const std::vector<text::AnyFinder>& groups() const { return groups_; }
  std::size_t longest() const { return longest_; }

  bool any_in(std::string_view text) const {
    return std::any_of(groups_.begin(), groups_.end(),
                       [&](const text::AnyFinder& group) { return group.in(text); });
  }

 private:
  std::vector<text::AnyFinder> groups_;
  std::size_t longest_ = 0;
};

// The hits of every group in one text, in order of position. Each group
// remembers its next hit, so the text is passed over once per group however
// the hits of the groups interleave.
class Hits {
 public:
  Hits(const Needles& needles, std::string_view text)
      : needles_(needles), text_(text), next_(needles.groups().size(), kUnknown) {}

  // The first position at or after `from` where a needle starts, or npos.
  std::size_t next(std::size_t from) {
    std::size_t best = npos;
    for (std::size_t g = 0; g < next_.size(); ++g) {
      if (next_[g] == kUnknown || (next_[g] != npos && next_[g] < from)) {
        const std::size_t at =
            from >= text_.size() ? npos : needles_.groups()[g].find(text_.substr(from));
        next_[g] = at == npos ? npos : from + at;
      }
      best = std::min(best, next_[g]);
    }
    return best;
  }

 private:
  static constexpr std::size_t kUnknown = npos - 1;
  const Needles& needles_;
  std::string_view text_;
  std::vector<std::size_t> next_;
};

// What one part of the file gave: the positions of hits, at most one per
// line and part, ascending.
struct Part {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::vector<std::uint64_t> hits;
  std::error_code error;
};

// Finds the hits that start in [part.begin, part.end). A needle that starts
// in a block and ends after it is found by reading each block with the
// longest needle's length (less one) of the next block.
void search(const TranscriptFile& file, const Needles& needles, std::uint64_t size, Part& part) {
  try {
    const std::size_t overlap = needles.longest() - 1;
    std::vector<char> buffer(kBlockSize + overlap);
    for (std::uint64_t at = part.begin; at < part.end;) {
      const std::uint64_t own_end = std::min<std::uint64_t>(at + kBlockSize, part.end);
      const std::uint64_t read_end = std::min<std::uint64_t>(own_end + overlap, size);
      const auto length = static_cast<std::size_t>(read_end - at);
      auto read = file.read_exact_at(at, std::as_writable_bytes(std::span(buffer.data(), length)));
      if (!read) {
        part.error = read.error();
        return;
      }
      const std::string_view text(buffer.data(), length);
      const auto own = static_cast<std::size_t>(own_end - at);
      Hits hits(needles, text);
      for (std::size_t from = 0; from < own;) {
        const std::size_t hit = hits.next(from);
        if (hit == npos || hit >= own) break;
        part.hits.push_back(at + hit);
        // Further hits on the same line add nothing.
        const void* lf = std::memchr(text.data() + hit, '\n', text.size() - hit);
        if (lf == nullptr) break;
        from = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
      }
      at = own_end;
    }
  } catch (const std::bad_alloc&) {
    part.error = std::make_error_code(std::errc::not_enough_memory);
  }
}

// The start of the line holding `at`: just after the last line feed before
// it, but not before `floor` (a known line start).
std::expected<std::uint64_t, std::error_code> line_start(const TranscriptFile& file,
                                                         std::uint64_t at, std::uint64_t floor,
                                                         std::vector<char>& buffer) {
  while (at > floor) {
    const std::uint64_t from = at - std::min<std::uint64_t>(at - floor, buffer.size());
    const auto length = static_cast<std::size_t>(at - from);
    auto read = file.read_exact_at(from, std::as_writable_bytes(std::span(buffer.data(), length)));
    if (!read) return std::unexpected(read.error());
    const std::size_t lf = text::find_last_byte(std::string_view(buffer.data(), length), '\n');
    if (lf != npos) return from + lf + 1;
    at = from;
  }
  return floor;
}

// The end of the line holding `at`: its line feed, or `size`.
std::expected<std::uint64_t, std::error_code> line_end(const TranscriptFile& file, std::uint64_t at,
                                                       std::uint64_t size,
                                                       std::vector<char>& buffer) {
  while (at < size) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, buffer.size()));
    auto read = file.read_exact_at(at, std::as_writable_bytes(std::span(buffer.data(), length)));
    if (!read) return std::unexpected(read.error());
    if (const void* lf = std::memchr(buffer.data(), '\n', length); lf != nullptr) {
      return at + static_cast<std::uint64_t>(static_cast<const char*>(lf) - buffer.data());
    }
    at += length;
  }
  return size;
}

// Splits [0, size) into parts and searches them, the first on the caller's
// thread and the others each on a thread of its own.
std::vector<Part> search_parts(const TranscriptFile& file, const Needles& needles,
                               std::uint64_t size, std::uint64_t part_bytes) {
  const auto count = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(size / std::max<std::uint64_t>(part_bytes, 1), 1, kMaxParts));
  std::vector<Part> parts(count);
  for (std::size_t i = 0; i < count; ++i) {
    parts[i].begin = size * i / count;
    parts[i].end = size * (i + 1) / count;
  }
  {
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < count; ++i) {
      try {
        helpers.emplace_back([&, i] { search(file, needles, size, parts[i]); });
      } catch (const std::system_error&) {
        search(file, needles, size, parts[i]);  // no thread to be had: search it here
      }
    }
    search(file, needles, size, parts[0]);
  }  // the helpers are joined here
  return parts;
}

}  // namespace

std::expected<void, std::error_code> for_each_line_with(
    const std::filesystem::path& path, std::span<const std::string> needles,
    const std::function<void(std::string_view)>& line, std::uint64_t part_bytes) {
  auto file = TranscriptFile::open(path);
  if (!file) return std::unexpected(file.error());
  auto size = file->size();
  if (!size) return std::unexpected(size.error());
  if (needles.empty() || *size == 0) return {};
  const Needles finders(needles);
  const std::vector<Part> parts = search_parts(*file, finders, *size, part_bytes);
  for (const Part& part : parts) {
    if (part.error) return std::unexpected(part.error);
  }

  std::vector<char> buffer(std::size_t{64} << 10);
  std::string text;
  std::uint64_t done = 0;  // every line before this position is handled
  for (const Part& part : parts) {
    for (const std::uint64_t hit : part.hits) {
      if (hit < done) continue;
      auto start = line_start(*file, hit, done, buffer);
      if (!start) return std::unexpected(start.error());
      auto end = line_end(*file, hit, *size, buffer);
      if (!end) return std::unexpected(end.error());
      text.resize(static_cast<std::size_t>(*end - *start));
      auto read = file->read_exact_at(*start, std::as_writable_bytes(std::span(text)));
      if (!read) return std::unexpected(read.error());
      done = *end + 1;
      // A needle holding a line feed can match across lines; only a line
      // that holds a needle itself counts.
      if (finders.any_in(text)) line(text);
    }
  }
  return {};
}

}  // namespace quillow_server::conversation
