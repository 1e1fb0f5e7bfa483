#pragma once

// Folders whose contents are never reached through a symbolic link.
//
// The data folder holds the user's comments, layouts and attachments, and its
// files are replaced and served by name. A link planted inside it
// ("files/<id>/leak" to /etc/passwd, a scope folder linked elsewhere) would
// make the server serve or overwrite files outside it. A folder marked with
// `confine` is therefore reached from its own descriptor: opening a path
// below it resolves every component without following a link (openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or one component at a time with
// O_NOFOLLOW where the kernel has no openat2), and a link on the way fails
// with ELOOP ("Too many levels of symbolic links (os error 40)"). The folder
// itself, and the folders above it, may be links: where the data lives is the
// user's choice.
//
// Paths outside every confined folder are opened as they always were,
// following links (Claude Code's settings file may well be one).

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>

#include "fs/fd.hpp"
#include "fs/io_error.hpp"

namespace quillow_server::fs {

// Marks `root` as confined for the rest of the process. Paths are matched by
// their spelling (lexically normalised), so callers build the paths below it
// from the same `root`. Thread-safe.
void confine(const std::filesystem::path& root);

// A path split at the confined folder it lies below.
struct Beneath {
  std::filesystem::path root;
  std::filesystem::path relative;  // never empty, never "." or with ".."
};

// The confined folder `path` lies strictly below, or none.
std::optional<Beneath> confined(const std::filesystem::path& path);

// Opens `path` with `flags` (and `mode` when creating): below a confined
// folder without following any link, elsewhere with a plain open. Errors are
// the system's, without the path. Retries an interrupted open.
std::expected<Fd, IoError> open_path(const std::filesystem::path& path, int flags, mode_t mode = 0);

// Opens the folder `folder` (O_DIRECTORY), first making it and every missing
// folder above it with 0700 when `make`. Below a confined folder each
// component is reached (and made) without following a link; elsewhere the
// folders are made and opened by path. Errors are the system's, without the
// path ("Not a directory (os error 20)" where a file stands in the way).
std::expected<Fd, IoError> open_folder(const std::filesystem::path& folder, bool make);

}  // namespace quillow_server::fs
