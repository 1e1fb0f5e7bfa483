#pragma once

// Replacing a file's whole content so that readers (and a crash or a power
// loss) only ever see the old content or the new one, never a mix or an empty
// file.

#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include "fs/io_error.hpp"

namespace quillow_server::fs {

// The error of write_atomically. Its kind is `changed_meanwhile` exactly when
// the write was abandoned by the caller's check or because the target changed
// (see `WriteOptions::place`); every other failure carries the system's errno
// in `code` and its text (see io_error.hpp).
using WriteError = IoError;

struct WriteOptions {
  // The permission bits the new file gets, set explicitly so the process's
  // file-creation mask cannot widen or narrow them.
  mode_t mode = 0600;
  // Called after the temporary file is written and flushed to disk, just
  // before it takes the target's place. Returning false abandons the write:
  // the temporary file is removed, the target is left as it is and the result
  // is an error of kind `changed_meanwhile`.
  std::function<bool()> before_rename = {};

  // How the new file takes the target's place.
  enum class Place {
    // Renamed over the target, whatever is there.
    replace,
    // Only where nothing is: when something appeared at the target, the write
    // is abandoned (`changed_meanwhile`) and that file is left alone.
    create,
    // Exchanged with the file at the target in one step, then
    // `keep_exchange` is shown what was taken out: false puts it back and
    // abandons the write (`changed_meanwhile`). For files another program
    // also replaces: a check made before a plain rename leaves a window in
    // which that program's new file would be lost. A target that is gone
    // abandons the write too.
    exchange,
  };
  Place place = Place::replace;
  // For Place::exchange (required there): given the metadata of the file
  // taken out of the target's place (links not followed), true when it is
  // the file the caller expected to replace.
  std::function<bool(const struct stat& former)> keep_exchange = {};
};

// Replaces the content of `path` with `bytes`:
//  1. makes the parent folder ("." for a bare name) and every missing folder
//     above it, with permission bits 0700 (the folders hold the user's
//     prompts and comments), and opens it; every later step names its files
//     relative to it. Below a confined folder (beneath.hpp) no link is
//     followed on the way: a link there fails with ELOOP;
//  2. creates a new file ".tmp-quillow-" + six random letters or digits (see
//     temporaries.hpp) in that folder
//     (exclusively, so never an existing file; after 65,536 taken names it
//     fails with "too many temporary files exist" and the folder's path) and
//     holds an exclusive flock on it until it is renamed, which marks it as
//     live for remove_stale_temporaries;
//  3. writes all bytes to it and flushes them to disk, so a crash cannot
//     leave the target empty;
//  4. puts it in the target's place (`options.place`);
//  5. flushes the folder to disk, so a power loss cannot undo the rename of
//     a write that was reported done. When that flush fails, one warning
//     naming the folder and the error is logged ("quillow_server::fs") and
//     the write still counts as done: the new content is in place, and
//     readers and a restart see it. Answering failure would leave a caller's
//     memory holding the old value while the file holds the new one, and a
//     retried change would then be stored twice.
// Errors of the temporary file carry ` at path "<temporary file>"`, every
// other one ` at path "<path>"`. On any failure (each comes before step 5)
// the temporary file is removed and the target keeps its old content. The
// target ends with `options.mode`, whatever it had before. Blocks on disk
// I/O; takes no lock (callers serialise their own writes of one path).
std::expected<void, WriteError> write_atomically(const std::filesystem::path& path,
                                                 std::string_view bytes,
                                                 const WriteOptions& options = {});

}  // namespace quillow_server::fs
