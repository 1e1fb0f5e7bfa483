/*
 * Installs, checks, removes and watches this server's hook entries in Claude Code's settings.json.
 * wanted_hooks lists an http entry posting to url_ for each session_status::HOOK_EVENTS event,
 * plus a curl command entry for "SessionStart". installed and state compare the file against that
 * list. install and remove go through edit_settings, which reads, edits and writes the file,
 * retrying while it changes between read and write.
 */
#include "claude_code_hooks/claude_code_hooks.hpp"

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "session_status/session_status.hpp"

namespace quillow_server::claude_code_hooks {

json::Value hook_entry(std::string_view url) {
  json::Object entry;
  entry.insert_or_assign("type", "http");
  entry.insert_or_assign("url", url);
  entry.insert_or_assign("timeout", 1);
  return entry;
}

// The hook's JSON arrives on standard input and --data-binary @- posts it as the body. -q skips
// any curl config file, output is discarded, and "|| true" makes the command succeed even when the
// server is unreachable.
std::string session_start_command(std::string_view url) {
  std::string command =
      "curl -q --silent --max-time 1 --noproxy 127.0.0.1 -H 'Content-Type: application/json' "
      "--data-binary @- ";
  command += url;
  command += " >/dev/null 2>&1 || true";
  return command;
}

json::Value session_start_entry(std::string_view url) {
  json::Object entry;
  entry.insert_or_assign("type", "command");
  entry.insert_or_assign("command", session_start_command(url));
  entry.insert_or_assign("timeout", 2);
  return entry;
}

ClaudeCodeHooks ClaudeCodeHooks::in_dir(const std::filesystem::path& config_dir,
                                        std::uint16_t port) {
  return ClaudeCodeHooks(config_dir / "settings.json",
                         "http://127.0.0.1:" + std::to_string(port) + "/api/hook");
}

std::vector<WantedHook> ClaudeCodeHooks::wanted_hooks() const {
  std::vector<WantedHook> wanted;
  for (const session_status::HookEvent& event : session_status::HOOK_EVENTS) {
    wanted.push_back({std::string(event.name), hook_entry(url_)});
  }
  wanted.push_back({"SessionStart", session_start_entry(url_)});
  return wanted;
}

std::expected<json::Value, FileError> ClaudeCodeHooks::read_settings() const {
  auto read = read_settings_file(settings_);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->value);
}

std::expected<bool, FileError> ClaudeCodeHooks::installed() const {
  auto settings = read_settings();
  if (!settings) return std::unexpected(std::move(settings.error()));
  return all_present(*settings, wanted_hooks());
}

contract::ClaudeCodeHooksState ClaudeCodeHooks::state() const {
  const auto present = installed();
  if (!present) return contract::ClaudeCodeHooksState::unreadable;
  return *present ? contract::ClaudeCodeHooksState::on : contract::ClaudeCodeHooksState::off;
}

std::expected<void, FileError> ClaudeCodeHooks::edit_settings(
    const std::function<std::expected<std::optional<json::Value>, FileError>(ReadSettings&)>& edit)
    const {
  for (int attempt = 0; attempt < max_edit_tries; ++attempt) {
    auto read = read_settings_file(settings_);
    if (!read) return std::unexpected(std::move(read.error()));
    auto edited = edit(*read);
    if (!edited) return std::unexpected(std::move(edited.error()));
    // The edit asked for no write: success without touching the file.
    if (!*edited) return {};
    auto written = write_settings(settings_, **edited, *read);
    // write_settings gets the read result to tell whether the file changed since it was read. Only
    // that outcome leads to another read and edit; any other result, success included, is returned
    // as is.
    if (written || written.error().kind != json_store::IoErrorKind::changed_meanwhile) {
      return written;
    }
  }
  // After max_edit_tries reads, each overtaken by a change, this gives up with the same kind and
  // names the file.
  return std::unexpected(FileError{json_store::IoErrorKind::changed_meanwhile, 0,
                                   "the settings file kept changing while it was being edited" +
                                       json_store::at_path(settings_.native())});
}

std::expected<void, FileError> ClaudeCodeHooks::install() const {
  const auto wanted = wanted_hooks();
  return edit_settings(
      [&](ReadSettings& read) -> std::expected<std::optional<json::Value>, FileError> {
        auto added = add_hooks(std::move(read.value), url_, wanted);
        // add_hooks's error text becomes a FileError of kind other with code 0.
        if (!added) {
          return std::unexpected(FileError{json_store::IoErrorKind::other, 0, added.error()});
        }
        return std::optional<json::Value>(std::move(*added));
      });
}

std::expected<void, FileError> ClaudeCodeHooks::remove() const {
  return edit_settings(
      [&](ReadSettings& read) -> std::expected<std::optional<json::Value>, FileError> {
        // A missing file holds no entry: writing "{}" would only create it.
        if (!read.stamp.exists) return std::optional<json::Value>();
        remove_own(read.value, url_);
        prune(read.value);
        return std::optional<json::Value>(std::move(read.value));
      });
}

std::expected<bool, FileError> ClaudeCodeHooks::upgrade() const {
  auto settings = read_settings();
  if (!settings) return std::unexpected(std::move(settings.error()));
  // Returns false without writing when every wanted entry is present or none carries url_, so a
  // file holding none of these entries is left alone; only a partial set is completed.
  if (all_present(*settings, wanted_hooks()) || !has_own(*settings, url_)) return false;
  // install reads the file again instead of reusing settings, so an edit made in between is kept.
  if (auto done = install(); !done) return std::unexpected(std::move(done.error()));
  return true;
}

bool ClaudeCodeHooks::is_settings_file(const std::filesystem::path& changed) const {
  // Compares file names only, so a change to any same-named file in a watched folder counts.
  return changed.filename().native() == settings_.filename().native();
}

std::expected<watch::Watcher, watch::WatchError> ClaudeCodeHooks::watch(
    std::function<void()> on_change) const {
  const auto folder_of = [](const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    // A bare file name has an empty parent; "." stands for the working folder.
    return folder.empty() ? std::filesystem::path(".") : folder;
  };
  const std::filesystem::path folder = folder_of(settings_);
  std::vector<watch::WatchPath> paths{watch::WatchPath{folder, false}};
  // A linked settings file is replaced in its target's folder, which the
  // link's folder never hears of.
  const std::filesystem::path target = resolve_links(settings_);
  const std::filesystem::path target_folder = folder_of(target);
  std::error_code ec;
  // When equivalent fails, it sets ec and returns false, so the target folder is watched as well.
  if (target != settings_ && !std::filesystem::equivalent(folder, target_folder, ec)) {
    paths.push_back(watch::WatchPath{target_folder, false});
  }
  return watch::watch(
      std::move(paths), watch_debounce,
      [self = *this, target_name = target.filename()](const std::filesystem::path& changed) {
        return self.is_settings_file(changed) || changed.filename() == target_name;
      },
      [on_change = std::move(on_change)](std::vector<std::filesystem::path>) { on_change(); });
}

}  // namespace quillow_server::claude_code_hooks
