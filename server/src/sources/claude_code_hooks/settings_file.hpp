#pragma once

// Reading and replacing Claude Code's settings file. The file belongs to the
// user and may hold secrets (API keys in "env"), so it is handled with care:
//  - a symlinked "settings.json" is followed, and the link's target is what
//    gets replaced (the link stays a link);
//  - the new file keeps the old one's permission bits (a new file gets 0600);
//  - nothing replaces a file that changed after it was read (another
//    installer value, Claude Code itself, the user's editor): the write
//    reports `changed_meanwhile` and the caller edits afresh;
//  - only a regular file of at most 64 MiB is read (a link to a device or a
//    FIFO under the name must not block or fill memory);
//  - our temporary files that a killed write left beside it (copies of the
//    settings) are removed when the folder is first read in this process.

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <expected>
#include <filesystem>
#include <string>

#include "json/value.hpp"
#include "json_store/io_error.hpp"

namespace quillow_server::claude_code_hooks {

// The error of every file operation of the installer: a kind callers can test
// and the text to show or log.
using FileError = json_store::IoError;

// The name of the one-time backup, beside "settings.json".
inline constexpr std::string_view backup_name = "settings.json.bak-quillow";

// What identified the settings file when it was read, to notice a change
// before replacing it.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  mode_t mode = 0;

  friend bool operator==(const FileStamp& a, const FileStamp& b);
};

// The settings as read: the value, the bytes it came from, and the stamp.
struct ReadSettings {
  json::Value value;
  std::string bytes;
  FileStamp stamp;
};

// The file that `settings` names once its symbolic links are followed (the
// path itself when it is no link). A dangling link gives its target.
std::filesystem::path resolve_links(const std::filesystem::path& settings);

// Reads the settings file (following links) with fs::read_file. A missing
// file reads as an empty object with `stamp.exists` false. Errors: any other
// failure to read it (kind as the system says, text "<system text> (os error
// N) at path \"<path>\""; "not a regular file at path ..."; "file larger
// than 64 MiB at path ..."); bytes that are not UTF-8 (invalid data, "stream
// did not contain valid UTF-8 at path ..."); text that is not JSON or not a
// JSON object (invalid data, "<path>: <reader message>"). A call also
// removes, now and then, the stale temporary files of this system's own name
// there and in the link target's folder (never another program's: both
// folders hold other programs' files; see
// fs::remove_stale_temporaries_now_and_then). Blocks on disk I/O.
std::expected<ReadSettings, FileError> read_settings_file(const std::filesystem::path& settings);

// Replaces the settings file with `value` in the pretty form plus a final
// line break:
//  1. makes the settings folder and its missing parents (0777 before the
//     file-creation mask);
//  2. when the file existed and no "settings.json.bak-quillow" exists beside
//     it, writes the bytes that were read to that backup (once ever; a
//     failure returns the error and writes nothing else), with the file's
//     permission bits;
//  3. writes the new content to a temporary file beside the link's target,
//     flushes it to disk and exchanges it with the target in one step
//     (fs::write_atomically, Place::exchange); when the file taken out
//     differs from `read.stamp` in identity, size or modification time, it is
//     put back, and the error has the kind `changed_meanwhile`. When no file
//     was read, the new one is only created where none appeared meanwhile
//     (else `changed_meanwhile` too).
// The file ends with the permission bits it had (0600 when new). Blocks on
// disk I/O; takes no lock.
std::expected<void, FileError> write_settings(const std::filesystem::path& settings,
                                              const json::Value& value, const ReadSettings& read);

// The pretty form of the settings with its final line break, as written.
std::string settings_text(const json::Value& value);

}  // namespace quillow_server::claude_code_hooks
