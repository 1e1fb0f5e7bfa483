#pragma once

// The installer of this application's hooks in Claude Code's user settings
// ("settings.json" in Claude Code's configuration folder). Claude Code posts
// each hook event to the URL an entry names; the application's entries name
// its own "/api/hook" endpoint.
//
// The value holds only the file's path and the hook URL: every operation
// reads the file afresh, edits it in memory and replaces it atomically. The
// server and the desktop shell each have their own value over the same file
// and share no lock; a change made by anyone between the read and the
// replacement is noticed and the edit is redone on the new content.
//
// Every operation blocks on disk I/O; run them off the async workers.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "claude_code_hooks/edit.hpp"
#include "claude_code_hooks/settings_file.hpp"
#include "contract/sessions.hpp"
#include "json/value.hpp"
#include "watch/watch.hpp"

namespace quillow_server::claude_code_hooks {

// The entry installed for every event but "SessionStart": {"type": "http",
// "url": url, "timeout": 1} (Claude Code waits at most a second for the
// server).
json::Value hook_entry(std::string_view url);

// Claude Code runs no http hook for "SessionStart" (it skips such an entry,
// telling only its debug log), so that event gets a command that posts the
// hook input Claude Code writes to its standard input to `url`, as the http
// hooks post theirs: `session_start_command`, with "timeout": 2 (seconds).
json::Value session_start_entry(std::string_view url);

// The command of `session_start_entry`: curl, without reading the user's
// curl configuration or going through a proxy, posts its standard input as
// JSON to `url`, giving up after a second. Everything it prints is dropped
// (Claude Code would add a SessionStart hook's output to the conversation),
// and it ends with status 0 even when the post fails or curl is missing:
// Claude Code shows a failed start hook to the user, and a server that is not
// running is no fault of the session. `url` is the installer's own hook URL,
// made of the port number only, so no text from elsewhere reaches the shell.
std::string session_start_command(std::string_view url);

class ClaudeCodeHooks {
 public:
  // An edit is tried this many times while the file keeps changing under it.
  static constexpr int max_edit_tries = 5;
  // The settings watcher's quiet time.
  static constexpr std::chrono::milliseconds watch_debounce{200};

  // The installer over `config_dir`/settings.json, with the hook URL
  // "http://127.0.0.1:<port>/api/hook". Touches no file.
  static ClaudeCodeHooks in_dir(const std::filesystem::path& config_dir, std::uint16_t port);

  const std::filesystem::path& settings() const { return settings_; }
  const std::string& url() const { return url_; }

  // The eight wanted hooks, in the order they are written: the seven events
  // that carry a session status with the http entry, then "SessionStart"
  // with its command entry.
  std::vector<WantedHook> wanted_hooks() const;

  // The settings as an object ({} when the file is missing), or the read
  // error (see read_settings_file).
  std::expected<json::Value, FileError> read_settings() const;

  // True when every wanted hook is present. Reads only.
  std::expected<bool, FileError> installed() const;

  // on / off as `installed` says; unreadable when the settings cannot be read.
  contract::ClaudeCodeHooksState state() const;

  // Removes the application's own entries and appends one group per wanted
  // event, then writes the file (also when nothing changed). Fails, writing
  // nothing, on unreadable settings or "`hooks` is not an object" /
  // "`hooks.<event>` is not a list".
  std::expected<void, FileError> install() const;

  // Removes every own entry, prunes what became empty and writes the file
  // (also when nothing changed, to keep one format). A "hooks" that is not an
  // object is left alone. A missing file is left missing.
  std::expected<void, FileError> remove() const;

  // Reinstalls entries written by an older form: when not every wanted hook
  // is present but some own entry is, installs and returns true. Otherwise
  // writes nothing and returns false.
  std::expected<bool, FileError> upgrade() const;

  // True for a changed path whose file name is exactly "settings.json" (so
  // not the backup nor the replacement's temporary file).
  bool is_settings_file(const std::filesystem::path& changed) const;

  // Watches the settings folder (not recursively), debounced by 200 ms, and
  // calls `on_change` on the watcher's thread after every batch that touched
  // the settings file, the application's own writes and "everything changed"
  // reports included. When "settings.json" is a symbolic link into another
  // folder (dotfiles), that folder is watched too and its changes of the
  // link's target count: the writes go there. The link is resolved once,
  // here. A missing folder is only warned about by the watcher (the callback
  // then never runs for it). Keep the handle to keep watching.
  std::expected<watch::Watcher, watch::WatchError> watch(std::function<void()> on_change) const;

 private:
  ClaudeCodeHooks(std::filesystem::path settings, std::string url)
      : settings_(std::move(settings)), url_(std::move(url)) {}

  // Reads, edits with `edit` and writes, again from the new content while the
  // file changes under it. `edit` returns the value to write, or nullopt to
  // write nothing.
  std::expected<void, FileError> edit_settings(
      const std::function<std::expected<std::optional<json::Value>, FileError>(ReadSettings&)>&
          edit) const;

  std::filesystem::path settings_;
  std::string url_;
};

}  // namespace quillow_server::claude_code_hooks
