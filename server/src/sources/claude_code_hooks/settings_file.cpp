#include "claude_code_hooks/settings_file.hpp"

#include <errno.h>
#include <sys/stat.h>

#include <cstddef>
#include <system_error>

#include "fs/read_file.hpp"
#include "fs/temporaries.hpp"
#include "fs/write_atomically.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace quillow_server::claude_code_hooks {
namespace {

using json_store::IoError;

// Links are followed no further than the system itself would (its ELOOP).
constexpr int kMaxLinks = 40;

// The mode a settings file gets when none existed: only its owner reads it.
constexpr mode_t kNewFileMode = 0600;

// The settings are a small JSON object; anything larger is not a settings
// file (a link to a device, a runaway writer) and is not read into memory.
constexpr std::size_t kMaxSettingsBytes = 64 * fs::mebibyte;

FileStamp stamp_of(const struct stat& st) {
  return FileStamp{true,       st.st_dev,  st.st_ino,
                   st.st_size, st.st_mtim, st.st_mode & static_cast<mode_t>(0777)};
}

// Writes the one-time backup of `bytes` beside the settings, unless one exists.
std::expected<void, FileError> make_backup(const std::filesystem::path& settings,
                                           const ReadSettings& read) {
  const std::filesystem::path backup = settings.parent_path() / backup_name;
  struct stat st {};
  if (::lstat(backup.c_str(), &st) == 0) return {};
  if (errno != ENOENT)
    return std::unexpected(IoError::from_errno(errno, json_store::at_path(backup.native())));
  fs::WriteOptions options;
  options.mode = read.stamp.mode;
  // A backup made meanwhile by the other installer value is the older one: keep it.
  options.place = fs::WriteOptions::Place::create;
  auto written = fs::write_atomically(backup, read.bytes, options);
  if (!written && written.error().kind == json_store::IoErrorKind::changed_meanwhile) return {};
  return written;
}

// Our temporary files are made beside the link's target, the backup beside
// the link: a killed install or removal leaves its copies of the settings
// (which can hold keys) in either folder. Both folders hold other programs'
// files (Claude Code's own, a dotfiles repository's), some of them named as
// temporary-file libraries name theirs: only our own temporaries' name is
// taken there.
void remove_stale_temporaries(const std::filesystem::path& settings) {
  fs::remove_stale_temporaries_now_and_then(settings.parent_path(), fs::Holds::others_files);
  fs::remove_stale_temporaries_now_and_then(resolve_links(settings).parent_path(),
                                            fs::Holds::others_files);
}

}  // namespace

bool operator==(const FileStamp& a, const FileStamp& b) {
  if (a.exists != b.exists) return false;
  if (!a.exists) return true;
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

std::filesystem::path resolve_links(const std::filesystem::path& settings) {
  std::filesystem::path path = settings;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) return path;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

std::expected<ReadSettings, FileError> read_settings_file(const std::filesystem::path& settings) {
  remove_stale_temporaries(settings);
  ReadSettings read;
  auto whole = fs::read_file(settings, kMaxSettingsBytes);
  if (!whole) {
    if (whole.error().kind == json_store::IoErrorKind::not_found) {
      read.value = json::Object{};
      return read;
    }
    IoError error = std::move(whole.error());
    error.message += json_store::at_path(settings.native());
    return std::unexpected(std::move(error));
  }
  read.stamp = stamp_of(whole->metadata);
  read.bytes = std::move(whole->text);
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

std::expected<void, FileError> write_settings(const std::filesystem::path& settings,
                                              const json::Value& value, const ReadSettings& read) {
  std::filesystem::path folder = settings.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return std::unexpected(IoError::from_errno(ec.value(), json_store::at_path(folder.native())));
  }
  if (read.stamp.exists) {
    if (auto backed_up = make_backup(settings, read); !backed_up) return backed_up;
  }
  fs::WriteOptions options;
  options.mode = read.stamp.exists ? read.stamp.mode : kNewFileMode;
  // The new file and the one at the path change places in one step, and what
  // came out is checked afterwards: an editor's version saved after our read
  // is put back, never lost, and the caller edits it afresh. A check before a
  // plain rename would leave a moment in which such a save is overwritten.
  if (read.stamp.exists) {
    options.place = fs::WriteOptions::Place::exchange;
    options.keep_exchange = [&](const struct stat& former) {
      return stamp_of(former) == read.stamp;
    };
  } else {
    options.place = fs::WriteOptions::Place::create;
  }
  return fs::write_atomically(resolve_links(settings), settings_text(value), options);
}

}  // namespace quillow_server::claude_code_hooks
