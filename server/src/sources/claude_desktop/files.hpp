#pragma once

// Finding and reading Claude Desktop's session files:
// claude-code-sessions/<account UUID>/<organisation UUID>/local_*.json.

#include <filesystem>
#include <utility>
#include <vector>

#include "claude_desktop/schema.hpp"
#include "contract/sessions.hpp"

namespace quillow_server::claude_desktop::files {

// One session file with the scope its folders name. The path is not kept.
struct ScopedSessionFile {
  contract::Scope scope;
  schema::SessionFile file;
};

// The entries of `folder` in listing order, without those whose name is valid
// UTF-8 and begins with "." (names that are not UTF-8 are kept). A folder that
// cannot be listed gives an empty list; an entry that cannot be read is
// skipped. Never fails, logs nothing.
std::vector<std::filesystem::path> dir_entries(const std::filesystem::path& folder);

// Every session file below `sessions` with its scope, sorted by path
// component by component, each component as bytes (stable). Account and
// organisation folders must be named by a UUID in one of its four textual
// forms; a file must be named "local_*" with the extension "json" in any
// letter case and be a regular file after following links. Never fails, logs
// nothing.
std::vector<std::pair<contract::Scope, std::filesystem::path>> session_paths(
    const std::filesystem::path& sessions);

// The session files of `session_paths`, read, in the same order. A file that
// cannot be read as UTF-8 or is not JSON (half written) is passed over
// silently; JSON that is not a session file warns "session file skipped,
// format changed? {path}: {message}" (target
// quillow_server::claude_desktop::files) and is passed over. The warning is
// given once per file and content: a rescan that finds the same text again
// says nothing, a file that changed and is still not a session file warns
// again. No session is cached; only what was warned about is remembered, for
// the life of the process. Never fails; blocks on file reads. Thread-safe.
std::vector<ScopedSessionFile> session_files(const std::filesystem::path& sessions);

}  // namespace quillow_server::claude_desktop::files
