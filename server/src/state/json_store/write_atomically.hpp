#pragma once

// Replacing a file's whole content so that readers (and a crash) only ever
// see the old content or the new one, never a mix or an empty file.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include "json_store/io_error.hpp"

namespace quillow_server::json_store {

// The error of write_atomically. Its kind is `changed_meanwhile` exactly when
// `before_rename` abandoned the write; every other failure carries the
// system's errno in `code` and its text (see io_error.hpp).
using WriteError = IoError;

struct WriteOptions {
  // The permission bits the new file gets, set explicitly so the process's
  // file-creation mask cannot widen or narrow them.
  mode_t mode = 0600;
  // Called after the temporary file is written and flushed to disk, just
  // before it is renamed over the target. Returning false abandons the write:
  // the temporary file is removed, the target is left as it is and the result
  // is an error of kind `changed_meanwhile`. For callers that replace a file
  // another program also writes and must notice its change at the last moment.
  std::function<bool()> before_rename = {};
};

// Replaces the content of `path` with `bytes`:
//  1. makes the parent folder ("." for a bare name) and every missing folder
//     above it, with permission bits 0700 (the folders hold the user's
//     prompts and comments);
//  2. creates a new file ".tmp" + six random letters or digits in that folder
//     (exclusively, so never an existing file; after 65,536 taken names it
//     fails with "too many temporary files exist" and the folder's path);
//  3. writes all bytes to it and flushes them to disk, so a crash cannot
//     leave the target empty;
//  4. renames it over `path`.
// Errors of the temporary file carry ` at path "<temporary file>"`. On any
// failure the temporary file is removed and the target keeps its old content.
// The target ends with `options.mode`, whatever it had before. Blocks on disk
// I/O; takes no lock (callers serialise their own writes of one path).
std::expected<void, WriteError> write_atomically(const std::filesystem::path& path,
                                                 std::string_view bytes,
                                                 const WriteOptions& options = {});

}  // namespace quillow_server::json_store
