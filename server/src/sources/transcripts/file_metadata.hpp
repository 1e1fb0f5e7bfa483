#pragma once

// What the tail needs to know of a file, read following symbolic links: its
// kind, size, identity and creation time. The one place that asks the
// platform (statx on Linux, for the creation time that stat lacks).

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quillow_server::transcripts {

enum class FileKind { regular, folder, other };

// Which file a path named: equal only for the same file on the same device.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  friend bool operator==(const FileId&, const FileId&) = default;
};

struct FileMetadata {
  FileKind kind = FileKind::other;
  std::uint64_t size = 0;
  FileId id;
  double created_ms = 0;  // see created_ms below
};

// The metadata of `path`, following links; nullopt when it cannot be read
// (deleted, no permission).
std::optional<FileMetadata> file_metadata(const std::filesystem::path& path);

// A creation time in milliseconds since the Unix epoch, with its fraction;
// 0 when the file system gives none (`known` false) or it lies before the
// epoch.
double created_ms(bool known, std::int64_t seconds, std::uint32_t nanoseconds);

}  // namespace quillow_server::transcripts
