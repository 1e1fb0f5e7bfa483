/*
 * Asks statx for a path's type, size, device, inode and birth time, following links, and packs
 * them into FileMetadata. The birth time is used only when statx sets STATX_BTIME in its returned
 * mask.
 */
#include "transcripts/file_metadata.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace quillow_server::transcripts {

std::optional<FileMetadata> file_metadata(const std::filesystem::path& path) {
  struct statx metadata {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_SIZE | STATX_INO | STATX_BTIME,
              &metadata) != 0) {
    return std::nullopt;
  }
  // Any type other than a regular file or a folder, such as a FIFO, socket or device, becomes
  // other.
  const FileKind kind = S_ISREG(metadata.stx_mode)   ? FileKind::regular
                        : S_ISDIR(metadata.stx_mode) ? FileKind::folder
                                                     : FileKind::other;
  return FileMetadata{
      .kind = kind,
      .size = metadata.stx_size,
      .id = FileId{makedev(metadata.stx_dev_major, metadata.stx_dev_minor), metadata.stx_ino},
      .created_ms = created_ms((metadata.stx_mask & STATX_BTIME) != 0, metadata.stx_btime.tv_sec,
                               metadata.stx_btime.tv_nsec),
  };
}

double created_ms(bool known, std::int64_t seconds, std::uint32_t nanoseconds) {
  // Example: 1 second and 500000000 nanoseconds give 1500 ms.
  if (!known || seconds < 0) return 0;
  return (static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9) * 1000;
}

}  // namespace quillow_server::transcripts
