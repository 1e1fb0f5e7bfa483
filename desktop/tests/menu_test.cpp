#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "menu.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_desktop::tray {
namespace {

using quillow_server::claude_code_hooks::ClaudeCodeHooks;

struct FakeLogin final : platform::LaunchAtLogin {
  std::optional<bool> state = false;  // none: unreadable
  bool fail_switch = false;
  std::expected<bool, std::string> is_enabled() const override {
    if (!state) return std::unexpected(std::string("unreadable"));
    return *state;
  }
  std::expected<void, std::string> enable() override { return set(true); }
  std::expected<void, std::string> disable() override { return set(false); }
  std::expected<void, std::string> set(bool on) {
    if (fail_switch) return std::unexpected(std::string("read-only folder"));
    state = on;
    return {};
  }
};

struct MenuFixture : ::testing::Test {
  quillow_testing::TempDir dir;
  FakeLogin login;
  std::vector<std::string> marks;
  std::vector<std::string> actions;
  ClaudeCodeHooks hooks = ClaudeCodeHooks::in_dir(dir.path() / "claude", 4317);
  Menu menu{login, hooks,
            Marks{[this](bool on) { marks.push_back(on ? "login on" : "login off"); },
                  [this](bool on) { marks.push_back(on ? "hooks on" : "hooks off"); }},
            Actions{[this] { actions.push_back("show"); }, [this] { actions.push_back("update"); },
                    [this] { actions.push_back("quit"); }}};
};

TEST(MenuEntries, AreTheSixEntriesInOrder) {
  using K = Entry::Kind;
  EXPECT_EQ(entries(), (std::vector<Entry>{{"show", K::item, "Show Sessions"},
                                           {"login", K::check, "Open at Login"},
                                           {"hooks", K::check, "Claude Code Hooks"},
                                           {"", K::separator, ""},
                                           {"update", K::item, "Check for Updates\u2026"},
                                           {"quit", K::item, "Quit Velquin"}}));
}

TEST_F(MenuFixture, ClicksGoToTheirActionsAndUnknownIdsDoNothing) {
  for (const auto id : {"show", "update", "quit", "main", "", "Show"})
    menu.on_menu_event(id);
  EXPECT_EQ(actions, (std::vector<std::string>{"show", "update", "quit"}));
  EXPECT_TRUE(marks.empty());
}

TEST_F(MenuFixture, LoginMarkFollowsAFreshReading) {
  EXPECT_FALSE(menu.login_checked());
  menu.on_menu_event("login");
  EXPECT_EQ(login.state, true);
  menu.on_menu_event("login");
  EXPECT_EQ(login.state, false);
  EXPECT_EQ(marks, (std::vector<std::string>{"login on", "login off"}));

  // Unreadable counts as off at start, and a click then tries to turn it on.
  login.state.reset();
  EXPECT_FALSE(menu.login_checked());
}

TEST_F(MenuFixture, AFailedLoginSwitchIsLoggedAndTheMarkShowsTheStateReadAfter) {
  quillow_testing::LogCapture log;
  login.state = true;
  login.fail_switch = true;
  menu.toggle_login();
  EXPECT_EQ(marks, std::vector<std::string>{"login on"});
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"open at login not changed: read-only folder"});
}

TEST_F(MenuFixture, HooksToggleWritesTheSettingsFileAndSetsTheMarkFromIt) {
  EXPECT_FALSE(menu.hooks_checked());
  menu.on_menu_event("hooks");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "claude" / "settings.json"));
  EXPECT_TRUE(hooks.installed().value_or(false));
  EXPECT_TRUE(menu.hooks_checked());
  menu.on_menu_event("hooks");
  EXPECT_FALSE(hooks.installed().value_or(true));
  EXPECT_EQ(marks, (std::vector<std::string>{"hooks on", "hooks off"}));
}

TEST_F(MenuFixture, UnreadableSettingsLeaveTheHooksUncheckedAndTheFileAlone) {
  const auto settings = dir.write("claude/settings.json", "{ not json");
  quillow_testing::LogCapture log;
  EXPECT_FALSE(menu.hooks_checked());
  menu.toggle_hooks();
  EXPECT_EQ(marks, std::vector<std::string>{"hooks off"});
  EXPECT_EQ(quillow_testing::read_file(settings), "{ not json");
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_TRUE(log.messages()[0].starts_with("Claude Code hooks not changed: "))
      << log.messages()[0];
}

}  // namespace
}  // namespace quillow_desktop::tray
