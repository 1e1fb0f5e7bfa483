#include "claude_code_hooks/settings_file.hpp"

#include "text/utf8.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <system_error>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "json_store/write_atomically.hpp"

namespace quillow_server::claude_code_hooks {
namespace {

namespace fs = std::filesystem;
using json_store::IoError;
using json_store::IoErrorKind;

// Links are followed no further than the system itself would (its ELOOP).
constexpr int kMaxLinks = 40;

// The mode a settings file gets when none existed: only its owner reads it.
constexpr mode_t kNewFileMode = 0600;

FileStamp stamp_of(const struct stat& st) {
  return FileStamp{true,       st.st_dev,  st.st_ino,
                   st.st_size, st.st_mtim, st.st_mode & static_cast<mode_t>(0777)};
}

// The stamp of `path` now (links followed), or the errno of a failed look.
std::expected<FileStamp, int> current_stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return stamp_of(st);
  if (errno == ENOENT) return FileStamp{};
  return std::unexpected(errno);
}

std::expected<std::string, int> read_all(int fd) {
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// Writes the one-time backup of `bytes` beside the settings, unless one exists.
std::expected<void, FileError> make_backup(const fs::path& settings, const ReadSettings& read) {
  const fs::path backup = settings.parent_path() / backup_name;
  struct stat st {};
  if (::lstat(backup.c_str(), &st) == 0) return {};
  if (errno != ENOENT)
    return std::unexpected(IoError::from_errno(errno, json_store::at_path(backup.native())));
  json_store::WriteOptions options;
  options.mode = read.stamp.mode;
  bool appeared = false;
  // A backup made meanwhile by the other installer value is the older one: keep it.
  options.before_rename = [&] {
    struct stat now {};
    appeared = ::lstat(backup.c_str(), &now) == 0;
    return !appeared;
  };
  auto written = json_store::write_atomically(backup, read.bytes, options);
  if (!written && appeared) return {};
  return written;
}

}  // namespace

bool operator==(const FileStamp& a, const FileStamp& b) {
  if (a.exists != b.exists) return false;
  if (!a.exists) return true;
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

fs::path resolve_links(const fs::path& settings) {
  fs::path path = settings;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) return path;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

std::expected<ReadSettings, FileError> read_settings_file(const fs::path& settings) {
  const std::string where = json_store::at_path(settings.native());
  ReadSettings read;
  const int fd = ::open(settings.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      read.value = json::Object{};
      return read;
    }
    return std::unexpected(IoError::from_errno(errno, where));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int code = errno;
    ::close(fd);
    return std::unexpected(IoError::from_errno(code, where));
  }
  read.stamp = stamp_of(st);
  auto bytes = read_all(fd);
  ::close(fd);
  if (!bytes) return std::unexpected(IoError::from_errno(bytes.error(), where));
  read.bytes = std::move(*bytes);
  if (!text::utf8::is_valid(read.bytes)) {
    return std::unexpected(IoError::invalid_data("stream did not contain valid UTF-8" + where));
  }
  auto parsed = json::parse(read.bytes);
  if (parsed && !parsed->is_object()) {
    // The reader's own words for a document of the wrong kind.
    json::Reader reader(read.bytes);
    parsed = std::unexpected(reader.invalid_type(json::expect::map));
  }
  if (!parsed) {
    return std::unexpected(IoError::invalid_data(settings.native() + ": " + parsed.error().text()));
  }
  read.value = std::move(*parsed);
  return read;
}

std::string settings_text(const json::Value& value) {
  std::string text = json::to_pretty(value);
  text += '\n';
  return text;
}

std::expected<void, FileError> write_settings(const fs::path& settings, const json::Value& value,
                                              const ReadSettings& read) {
  fs::path folder = settings.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    return std::unexpected(IoError::from_errno(ec.value(), json_store::at_path(folder.native())));
  }
  if (read.stamp.exists) {
    if (auto backed_up = make_backup(settings, read); !backed_up) return backed_up;
  }
  json_store::WriteOptions options;
  options.mode = read.stamp.exists ? read.stamp.mode : kNewFileMode;
  options.before_rename = [&] {
    const auto now = current_stamp(settings);
    return now && *now == read.stamp;
  };
  return json_store::write_atomically(resolve_links(settings), settings_text(value), options);
}

}  // namespace quillow_server::claude_code_hooks
