#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "claude_code_hooks/claude_code_hooks.hpp"
#include "json/writer.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_server::claude_code_hooks {
namespace {

namespace fs = std::filesystem;
using contract::ClaudeCodeHooksState;
using quillow_testing::read_file;
using quillow_testing::TempDir;

constexpr std::uint16_t kPort = 4000;

// The input and golden files beside this test (golden files are exactly what
// `json.dumps(value, indent=2, ensure_ascii=False) + "\n"` gives).
std::string data(const std::string& name) {
  const char* folder = std::getenv("VELQUIN_TEST_DATA");
  return read_file(fs::path(folder ? folder : ".") / "data" / name);
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

struct Fixture {
  TempDir temp;
  fs::path config = temp.path() / "claude";
  fs::path settings = config / "settings.json";
  fs::path backup = config / "settings.json.bak-quillow";
  ClaudeCodeHooks hooks = ClaudeCodeHooks::in_dir(config, kPort);

  void put(const std::string& content) const { temp.write("claude/settings.json", content); }
  std::string settings_text() const { return read_file(settings); }
};

TEST(ClaudeCodeHooks, InDirNamesTheFileAndTheUrlWithoutTouchingAnything) {
  Fixture f;
  EXPECT_EQ(f.hooks.settings(), f.settings);
  EXPECT_EQ(f.hooks.url(), "http://127.0.0.1:4000/api/hook");
  EXPECT_FALSE(fs::exists(f.config));
  const auto wanted = f.hooks.wanted_hooks();
  std::vector<std::string> events;
  for (const auto& hook : wanted)
    events.push_back(hook.event);
  EXPECT_EQ(events, (std::vector<std::string>{"UserPromptSubmit", "PreToolUse", "PostToolUse",
                                              "Notification", "PermissionRequest", "Stop",
                                              "SessionEnd", "SessionStart"}));
}

// The hook groups of one event, compact; "" when the event has none.
std::string groups_of(const Fixture& f, std::string_view event) {
  const auto settings = f.hooks.read_settings();
  EXPECT_TRUE(settings);
  if (!settings) return "";
  const json::Value* hooks = settings->find("hooks");
  const json::Value* groups = hooks ? hooks->find(event) : nullptr;
  return groups ? json::to_compact(*groups) : "";
}

// Claude Code runs no http hook at SessionStart: that event's entry is a
// command posting to the same URL, and the older http entry gives way to it.
TEST(ClaudeCodeHooks, SessionStartIsACommandHookThatReplacesTheOlderHttpEntry) {
  const std::string url = "http://127.0.0.1:4000/api/hook";
  const std::string command = json::to_compact(json::Value(session_start_command(url)));
  const std::string ours =
      R"({"hooks":[{"type":"command","command":)" + command + R"(,"timeout":2}]})";
  const std::string older = R"({"hooks":[{"type":"http","url":")" + url + R"(","timeout":1}]})";
  // Another tool's start hook, our URL on another port, and a curl to it.
  const std::string theirs =
      R"({"matcher":"startup","hooks":[{"type":"command","command":"echo hi"}]},)"
      R"({"hooks":[{"type":"http","url":"http://127.0.0.1:4001/api/hook","timeout":1}]},)"
      R"({"hooks":[{"type":"command","command":"curl -d @- http://127.0.0.1:4001/api/hook"}]})";
  const auto with_start = [&](const std::string& groups) {
    std::string text = data("older_http_session_start.json");
    const std::string was = R"("SessionStart": [)";
    const auto at = text.find(was);
    EXPECT_NE(at, std::string::npos);
    return text.substr(0, at) + was + groups + "]}}\n";
  };
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: no settings file
    ClaudeCodeHooksState state_before;
    bool upgraded;
    std::string start_groups_after;  // compact, after the upgrade or install
    std::string start_groups_removed;
  };
  const Case cases[] = {
      {"no settings yet", std::nullopt, ClaudeCodeHooksState::off, false, "[" + ours + "]", ""},
      {"installed by the older form", data("older_http_session_start.json"),
       ClaudeCodeHooksState::off, true, "[" + ours + "]", ""},
      {"older form among others' start hooks", with_start(theirs + "," + older),
       ClaudeCodeHooksState::off, true, "[" + theirs + "," + ours + "]", "[" + theirs + "]"},
      {"the older form twice and the new one", with_start(older + "," + ours + "," + older),
       ClaudeCodeHooksState::on, false, "[" + ours + "]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    if (c.before) f.put(*c.before);
    EXPECT_EQ(f.hooks.state(), c.state_before);
    EXPECT_EQ(f.hooks.upgrade(), c.upgraded);
    if (!c.upgraded) {
      ASSERT_TRUE(f.hooks.install());
    }
    EXPECT_EQ(groups_of(f, "SessionStart"), c.start_groups_after);
    EXPECT_EQ(f.hooks.state(), ClaudeCodeHooksState::on);
    EXPECT_EQ(f.hooks.upgrade(), false);
    // The other events keep their http entry.
    EXPECT_EQ(groups_of(f, "Stop"), "[" + older + "]");
    ASSERT_TRUE(f.hooks.remove());
    EXPECT_EQ(groups_of(f, "SessionStart"), c.start_groups_removed);
    EXPECT_EQ(groups_of(f, "Stop"), "");
    EXPECT_EQ(f.hooks.state(), ClaudeCodeHooksState::off);
  }
}

// The command as the shell runs it: the port is the only thing in it that
// varies, and nothing from elsewhere is in it.
TEST(ClaudeCodeHooks, TheSessionStartCommandNamesOnlyTheHookUrl) {
  EXPECT_EQ(session_start_command("http://127.0.0.1:4317/api/hook"),
            "curl -q --silent --max-time 1 --noproxy 127.0.0.1 -H 'Content-Type: "
            "application/json' --data-binary @- http://127.0.0.1:4317/api/hook >/dev/null 2>&1 "
            "|| true");
  EXPECT_TRUE(is_own(session_start_entry("http://127.0.0.1:4317/api/hook"),
                     "http://127.0.0.1:4317/api/hook"));
  EXPECT_FALSE(is_own(session_start_entry("http://127.0.0.1:4317/api/hook"),
                      "http://127.0.0.1:431/api/hook"));
}

TEST(ClaudeCodeHooks, InstallIntoAMissingFileMakesTheFolderAndNoBackup) {
  Fixture f;
  EXPECT_EQ(f.hooks.state(), ClaudeCodeHooksState::off);
  ASSERT_TRUE(f.hooks.install());
  EXPECT_EQ(f.settings_text(), data("install_fresh.json"));
  EXPECT_FALSE(fs::exists(f.backup));
  EXPECT_EQ(mode_of(f.settings), 0600);  // a new file is its owner's only
  EXPECT_EQ(f.hooks.installed(), true);
  EXPECT_EQ(f.hooks.state(), ClaudeCodeHooksState::on);
}

TEST(ClaudeCodeHooks, InstallKeepsOtherToolsAndMembersAndIsStableWhenRepeated) {
  Fixture f;
  f.put(data("existing.json"));
  EXPECT_EQ(f.hooks.installed(), false);  // one own entry is not all of them
  ASSERT_TRUE(f.hooks.install());
  EXPECT_EQ(f.settings_text(), data("install_existing.json"));
  ASSERT_TRUE(f.hooks.install());
  EXPECT_EQ(f.settings_text(), data("install_existing.json"));
  EXPECT_EQ(f.hooks.state(), ClaudeCodeHooksState::on);
}

TEST(ClaudeCodeHooks, TheBackupHoldsTheFirstContentAndIsMadeOnce) {
  Fixture f;
  f.put(data("existing.json"));
  ASSERT_EQ(::chmod(f.settings.c_str(), 0640), 0);
  ASSERT_TRUE(f.hooks.install());
  EXPECT_EQ(read_file(f.backup), data("existing.json"));
  EXPECT_EQ(mode_of(f.backup), 0640);
  ASSERT_TRUE(f.hooks.remove());
  ASSERT_TRUE(f.hooks.install());
  EXPECT_EQ(read_file(f.backup), data("existing.json"));
  // The settings file kept its bits through every replacement, no temporary
  // file was left behind.
  EXPECT_EQ(mode_of(f.settings), 0640);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(f.config)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"settings.json", "settings.json.bak-quillow"}));
}

TEST(ClaudeCodeHooks, RemoveTakesOnlyOwnEntriesAndWhatBecameEmpty) {
  Fixture f;
  f.put(data("install_existing.json"));
  ASSERT_TRUE(f.hooks.remove());
  EXPECT_EQ(f.settings_text(), data("remove_existing.json"));
  EXPECT_EQ(f.hooks.state(), ClaudeCodeHooksState::off);
}

TEST(ClaudeCodeHooks, RemoveOfTheOnlyMemberLeavesAnEmptyObject) {
  Fixture f;
  ASSERT_TRUE(f.hooks.install());
  ASSERT_TRUE(f.hooks.remove());
  EXPECT_EQ(f.settings_text(), "{}\n");
}

TEST(ClaudeCodeHooks, AnEmptiedHooksMemberIsSwapRemoved) {
  // [first, hooks, third, fourth] becomes [first, fourth, third]; other tools'
  // empty groups and empty event arrays go too.
  Fixture f;
  f.put(data("swap_input.json"));
  ASSERT_TRUE(f.hooks.remove());
  EXPECT_EQ(f.settings_text(), data("swap_removed.json"));
}

TEST(ClaudeCodeHooks, RemoveOnAMissingFileWritesNothing) {
  Fixture f;
  ASSERT_TRUE(f.hooks.remove());
  EXPECT_FALSE(fs::exists(f.config));
}

TEST(ClaudeCodeHooks, UpgradeReplacesOlderOwnEntriesAndLeavesAnotherPortAlone) {
  Fixture f;
  f.put(data("upgrade_input.json"));
  // Own entries of another shape: a command naming the URL, an http entry
  // with timeout 2. The entry for port 4001 is not own.
  EXPECT_EQ(f.hooks.installed(), false);
  EXPECT_EQ(f.hooks.upgrade(), true);
  EXPECT_EQ(f.settings_text(), data("upgrade_result.json"));

  struct stat before {};
  ASSERT_EQ(::stat(f.settings.c_str(), &before), 0);
  EXPECT_EQ(f.hooks.upgrade(), false);
  struct stat after {};
  ASSERT_EQ(::stat(f.settings.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // not replaced
}

TEST(ClaudeCodeHooks, UpgradeNeverInstallsWhereNothingOwnIsLeft) {
  struct Case {
    const char* name;
    const char* content;
  };
  const Case cases[] = {
      {"missing file", nullptr},
      {"no hooks", R"({"model": "opus"})"},
      {"only another port",
       R"({"hooks": {"Stop": [{"hooks": [{"type": "http", "url": "http://127.0.0.1:4001/api/hook", "timeout": 1}]}]}})"},
      {"hooks not an object", R"({"hooks": []})"},
  };
  for (const Case& c : cases) {
    Fixture f;
    if (c.content) f.put(c.content);
    EXPECT_EQ(f.hooks.upgrade(), false) << c.name;
    EXPECT_EQ(c.content ? f.settings_text() : "", c.content ? c.content : "") << c.name;
    EXPECT_FALSE(fs::exists(f.backup)) << c.name;
  }
}

TEST(ClaudeCodeHooks, AHooksMemberThatIsNoObject) {
  Fixture f;
  f.put(data("hooks_not_object.json"));
  EXPECT_EQ(f.hooks.state(), ClaudeCodeHooksState::off);
  const auto installed = f.hooks.install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "`hooks` is not an object");
  EXPECT_EQ(f.settings_text(), data("hooks_not_object.json"));
  // Remove leaves it alone and only writes the pretty form.
  ASSERT_TRUE(f.hooks.remove());
  EXPECT_EQ(f.settings_text(), data("hooks_not_object_removed.json"));
}

TEST(ClaudeCodeHooks, AnEventMemberThatIsNoListStopsTheInstall) {
  Fixture f;
  const std::string content = R"({"hooks": {"Stop": {"hooks": []}, "PreToolUse": 3}})";
  f.put(content);
  const auto installed = f.hooks.install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "`hooks.PreToolUse` is not a list");
  EXPECT_EQ(f.settings_text(), content);
  EXPECT_FALSE(fs::exists(f.backup));
}

TEST(ClaudeCodeHooks, UnreadableSettingsAreReportedAndNeverWritten) {
  struct Case {
    const char* name;
    std::string content;
    std::string message;  // after the path and ": "
  };
  const Case cases[] = {
      {"an array", "[]", "invalid type: sequence, expected a map at line 1 column 0"},
      {"not JSON", "{\"a\": }", "expected value at line 1 column 7"},
      {"a byte order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.put(c.content);
    EXPECT_EQ(f.hooks.state(), ClaudeCodeHooksState::unreadable) << c.name;
    for (const auto& result : {f.hooks.install(), f.hooks.remove()}) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().kind, json_store::IoErrorKind::invalid_data) << c.name;
      EXPECT_EQ(result.error().message, f.settings.native() + ": " + c.message) << c.name;
    }
    EXPECT_FALSE(f.hooks.upgrade()) << c.name;
    EXPECT_EQ(f.settings_text(), c.content) << c.name;
    EXPECT_FALSE(fs::exists(f.backup)) << c.name;
  }
}

TEST(ClaudeCodeHooks, TextThatIsNotUtf8IsAReadError) {
  Fixture f;
  f.put("{\"a\": \"\xC3\x28\"}");
  const auto installed = f.hooks.installed();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message,
            "stream did not contain valid UTF-8 at path \"" + f.settings.native() + "\"");
  EXPECT_EQ(f.hooks.state(), ClaudeCodeHooksState::unreadable);
}

// A settings file that is no file: a device would be read without end and a
// FIFO would block the read (and the server's start) forever.
TEST(ClaudeCodeHooks, SettingsThatAreNoRegularFileAreUnreadableAndLeftAlone) {
  struct Case {
    const char* name;
    std::function<void(const Fixture&)> make;
    std::string message;  // before " at path ..."
  };
  const Case cases[] = {
      {"a link to /dev/zero", [](const Fixture& f) { fs::create_symlink("/dev/zero", f.settings); },
       "not a regular file"},
      {"a FIFO", [](const Fixture& f) { ASSERT_EQ(::mkfifo(f.settings.c_str(), 0600), 0); },
       "not a regular file"},
      {"over 64 MiB",
       [](const Fixture& f) {
         f.put("{}");
         fs::resize_file(f.settings, (std::uintmax_t{64} << 20) + 1);
       },
       "file larger than 64 MiB"},
  };
  for (const Case& c : cases) {
    Fixture f;
    fs::create_directories(f.config);
    c.make(f);
    EXPECT_EQ(f.hooks.state(), ClaudeCodeHooksState::unreadable) << c.name;
    const auto installed = f.hooks.install();
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error().message, c.message + " at path \"" + f.settings.native() + "\"")
        << c.name;
    EXPECT_FALSE(fs::exists(f.backup)) << c.name;
  }
}

// A killed install leaves its temporary copy of the settings (which can hold
// keys) beside the link's target; the first read in a process clears it.
// Both folders hold other programs' files too: a temporary of the form that
// common temporary-file libraries make is theirs, however old, and stays.
TEST(ClaudeCodeHooks, TheFirstReadRemovesStaleCopiesBesideTheFileAndItsTarget) {
  Fixture f;
  f.temp.write("dotfiles/claude-settings.json", "{}");
  fs::create_directories(f.config);
  fs::create_symlink("../dotfiles/claude-settings.json", f.settings);
  const fs::path copies[] = {f.temp.write("dotfiles/.tmp-quillow-Killed", "{\"env\": {}}"),
                             f.temp.write("claude/.tmp-quillow-Killed", "{\"env\": {}}")};
  const fs::path theirs[] = {f.temp.write("dotfiles/.tmpXyZ789", "the user's"),
                             f.temp.write("claude/.tmpAbC123", "the user's")};
  const fs::path live = f.temp.write("dotfiles/.tmp-quillow-Live01", "{}");
  for (const fs::path& file : {copies[0], copies[1], theirs[0], theirs[1]}) {
    struct timespec old[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
  }
  EXPECT_EQ(f.hooks.state(), ClaudeCodeHooksState::off);
  for (const fs::path& copy : copies)
    EXPECT_FALSE(fs::exists(copy)) << copy;
  for (const fs::path& file : theirs)
    EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::exists(live));
}

TEST(ClaudeCodeHooks, ASymlinkedFileIsFollowedAndStaysALink) {
  Fixture f;
  const fs::path dotfiles = f.temp.path() / "dotfiles";
  f.temp.write("dotfiles/claude-settings.json", data("existing.json"));
  ASSERT_EQ(::chmod((dotfiles / "claude-settings.json").c_str(), 0600), 0);
  fs::create_directories(f.config);
  fs::create_symlink("../dotfiles/claude-settings.json", f.settings);

  ASSERT_TRUE(f.hooks.install());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(f.settings)));
  EXPECT_EQ(read_file(dotfiles / "claude-settings.json"), data("install_existing.json"));
  EXPECT_EQ(mode_of(dotfiles / "claude-settings.json"), 0600);
  EXPECT_EQ(read_file(f.backup), data("existing.json"));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(f.backup)));
  EXPECT_EQ(f.hooks.state(), ClaudeCodeHooksState::on);
}

TEST(ClaudeCodeHooks, AChangeAfterTheReadStopsTheReplacement) {
  Fixture f;
  f.put(R"({"a": 1})");
  auto read = read_settings_file(f.settings);
  ASSERT_TRUE(read);
  // Someone else writes between our read and our rename.
  f.put(R"({"a": 1, "theirs": true})");
  const auto written = write_settings(f.settings, read->value, *read);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, json_store::IoErrorKind::changed_meanwhile);
  EXPECT_EQ(f.settings_text(), R"({"a": 1, "theirs": true})");

  // A file created after a read that found none counts as a change too.
  Fixture g;
  auto none = read_settings_file(g.settings);
  ASSERT_TRUE(none);
  g.put("{}");
  EXPECT_FALSE(write_settings(g.settings, json::Object{}, *none));
  EXPECT_EQ(g.settings_text(), "{}");
}

TEST(ClaudeCodeHooks, IsSettingsFileTakesOnlyTheExactName) {
  Fixture f;
  EXPECT_TRUE(f.hooks.is_settings_file(f.settings));
  EXPECT_TRUE(f.hooks.is_settings_file("/elsewhere/settings.json"));
  EXPECT_FALSE(f.hooks.is_settings_file(f.backup));
  EXPECT_FALSE(f.hooks.is_settings_file(f.config / ".tmpAb12Cd"));
  EXPECT_FALSE(f.hooks.is_settings_file(f.config / ".tmp-quillow-Ab12Cd"));
  EXPECT_FALSE(f.hooks.is_settings_file(f.config / "Settings.json"));
}

// Watches the fixture's settings file, installs the hooks, and tells whether
// the watcher reported the write within a few seconds.
bool install_is_reported(Fixture& f) {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  auto watcher = f.hooks.watch([&] {
    std::lock_guard lock(mutex);
    ++calls;
    changed.notify_all();
  });
  EXPECT_TRUE(watcher) << watcher.error().display();
  if (!watcher || !f.hooks.install()) return false;
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, std::chrono::seconds(5), [&] { return calls > 0; });
}

TEST(ClaudeCodeHooks, TheWatcherReportsWritesOfTheSettingsFile) {
  Fixture f;
  fs::create_directories(f.config);
  EXPECT_TRUE(install_is_reported(f));
}

// Claude Code makes its folder on its first run, which may come after ours.
TEST(ClaudeCodeHooks, TheWatcherWaitsForAMissingSettingsFolder) {
  Fixture f;
  ASSERT_FALSE(fs::exists(f.config));
  EXPECT_TRUE(install_is_reported(f));
}

TEST(ClaudeCodeHooks, TheWatcherFollowsALinkedFileIntoItsFolder) {
  // Writes through the link land beside the target, not beside the link.
  Fixture f;
  f.temp.write("dotfiles/claude-settings.json", "{}");
  fs::create_directories(f.config);
  fs::create_symlink("../dotfiles/claude-settings.json", f.settings);
  EXPECT_TRUE(install_is_reported(f));
}

}  // namespace
}  // namespace quillow_server::claude_code_hooks
