/*
 * Tests the Linux login-start code and the folder lookup. The first tests check how the program
 * path is quoted into the entry's Exec line, that enabling writes the entry and disabling removes
 * it, and that an entry the desktop has switched off reads as off. The last test checks how each
 * folder comes from an XDG variable or from the home folder. It gives `Folders::of` an environment
 * whose lookups read the local `vars` map and `home` value, so each change to them shows in the
 * next call.
 */
#include <gtest/gtest.h>

#include <string>

#include "autostart.hpp"
#include "folders.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_desktop::platform {
namespace {

TEST(AutostartExec, QuotesThePathForTheDesktopEntry) {
  struct Case {
    std::string_view program, exec;
  };
  // As the raw strings show, "%" is doubled, and "$", backtick and double quote each get two
  // backslashes before them. A backslash becomes four.
  const Case cases[] = {
      {"/usr/bin/velquin", R"("/usr/bin/velquin" --hidden)"},
      {"/home/a b/Velquin", R"("/home/a b/Velquin" --hidden)"},
      {"/opt/100%/v", R"("/opt/100%%/v" --hidden)"},
      {"/opt/$x`y\"z/v", R"("/opt/\\$x\\`y\\"z/v" --hidden)"},
      {"/opt/a\\b/v", R"("/opt/a\\\\b/v" --hidden)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(autostart_exec(c.program), c.exec) << c.program;
}

TEST(XdgAutostart, EnableWritesTheEntryAndDisableRemovesIt) {
  quillow_testing::TempDir dir;
  XdgAutostart login(dir.path() / "autostart", "/opt/Velquin Apps/velquin");
  EXPECT_EQ(login.is_enabled(), false);
  ASSERT_TRUE(login.enable());
  EXPECT_EQ(login.is_enabled(), true);
  const auto text = quillow_testing::read_file(dir.path() / "autostart" / "local.quillow.desktop");
  EXPECT_NE(text.find("Exec=\"/opt/Velquin Apps/velquin\" --hidden\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=Velquin\n"), std::string::npos);
  ASSERT_TRUE(login.disable());
  EXPECT_EQ(login.is_enabled(), false);
  // Turning off an entry that is already gone still succeeds.
  EXPECT_TRUE(login.disable()) << "already off";
}

TEST(XdgAutostart, AnEntryTurnedOffByTheDesktopCountsAsOff) {
  quillow_testing::TempDir dir;
  XdgAutostart login(dir.path(), "/v");
  // The file still exists in both cases, but either key alone makes it count as off.
  for (const auto line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    dir.write("local.quillow.desktop", std::string("[Desktop Entry]\nExec=v\n") + line + "\n");
    EXPECT_EQ(login.is_enabled(), false) << line;
  }
}

TEST(Folders, FollowTheXdgVariablesOrTheHomeFolder) {
  std::map<std::string, std::string> vars;
  std::optional<std::filesystem::path> home = "/home/u";
  quillow_server::Environment env{[&](std::string_view name) -> std::optional<std::string> {
                                    const auto it = vars.find(std::string(name));
                                    if (it == vars.end()) return std::nullopt;
                                    return it->second;
                                  },
                                  [&] { return home; }};
  auto folders = Folders::of(env);
  ASSERT_TRUE(folders);
  EXPECT_EQ(folders->app_data, "/home/u/.local/share/local.quillow");
  EXPECT_EQ(folders->logs, "/home/u/.local/state/local.quillow");
  EXPECT_EQ(folders->cache, "/home/u/.cache/local.quillow");
  EXPECT_EQ(folders->autostart, "/home/u/.config/autostart");
  EXPECT_EQ(folders->runtime, std::nullopt);

  // A relative XDG_STATE_HOME and an empty XDG_CONFIG_HOME are both ignored, and the folders under
  // the home folder are used, as the expected values below show.
  vars = {{"XDG_DATA_HOME", "/d"},
          {"XDG_STATE_HOME", "relative"},
          {"XDG_CONFIG_HOME", ""},
          {"XDG_CACHE_HOME", "/c"},
          {"XDG_RUNTIME_DIR", "/run/user/7"}};
  folders = Folders::of(env);
  ASSERT_TRUE(folders);
  EXPECT_EQ(folders->app_data, "/d/local.quillow");
  EXPECT_EQ(folders->logs, "/home/u/.local/state/local.quillow");
  EXPECT_EQ(folders->cache, "/c/local.quillow");
  EXPECT_EQ(folders->autostart, "/home/u/.config/autostart");
  EXPECT_EQ(folders->runtime, "/run/user/7/local.quillow");

  // The runtime folder has no default under the home folder.
  for (const auto value : {"", "run/user/7"}) {
    vars["XDG_RUNTIME_DIR"] = value;
    EXPECT_EQ(Folders::of(env)->runtime, std::nullopt) << value;
  }

  // The XDG variables are still set here, yet without a home folder `Folders::of` fails as a
  // whole.
  home.reset();
  EXPECT_EQ(Folders::of(env).error(), "no home folder");
}

}  // namespace
}  // namespace quillow_desktop::platform
