// The server's configuration from the environment.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "serve/serve.hpp"

namespace quillow_server {
namespace {

using Path = std::filesystem::path;

// An environment given as a table; `home` none means the lookup fails.
Environment table(std::map<std::string, std::string> variables,
                  std::optional<Path> home = Path("/home/u")) {
  // The map is captured by value, so the lookup closure owns its copy after table returns.
  return Environment{
      .variable = [variables](std::string_view name) -> std::optional<std::string> {
        auto found = variables.find(std::string(name));
        if (found == variables.end()) return std::nullopt;
        return found->second;
      },
      .home = [home] { return home; },
  };
}

// With nothing set, the data folder is the one passed in, the other folders derive from the home
// folder, and the port is 4317.
TEST(ConfigFromEnv, NothingSetGivesTheDefaults) {
  auto config = Config::from(table({}), "/given/data");
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(*config, (Config{.data_dir = "/given/data",
                             .claude_desktop_dir = "/home/u/.config/Claude",
                             .projects_dir = "/home/u/.claude/projects",
                             .claude_config_dir = "/home/u/.claude",
                             .port = 4317}));
}

// Values are taken as given: a relative path, a leading tilde, non-UTF-8 bytes and an empty string
// all come through unchanged. XDG_CONFIG_HOME has no effect once QUILLOW_CLAUDE_DIR is set.
TEST(ConfigFromEnv, EveryVariableOverridesItsDefaultUnchanged) {
  auto config = Config::from(table({{"QUILLOW_DATA", "rel/data"},
                                    {"QUILLOW_CLAUDE_DIR", "~/claude"},
                                    {"QUILLOW_PROJECTS_DIR", "/p\xff/x"},
                                    {"CLAUDE_CONFIG_DIR", ""},
                                    {"QUILLOW_PORT", "8080"},
                                    {"XDG_CONFIG_HOME", "/xdg"}}),
                             "/given/data");
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(*config, (Config{.data_dir = "rel/data",
                             .claude_desktop_dir = "~/claude",
                             .projects_dir = "/p\xff/x",
                             .claude_config_dir = "",
                             .port = 8080}));
}

TEST(ConfigFromEnv, ClaudeDesktopFolderFollowsAnAbsoluteXdgConfigHome) {
  struct Case {
    std::optional<std::string> xdg;
    Path expected;
  };
  for (const auto& c :
       {Case{"/xdg", "/xdg/Claude"}, Case{"", "/home/u/.config/Claude"},
        Case{"relative", "/home/u/.config/Claude"}, Case{std::nullopt, "/home/u/.config/Claude"}}) {
    std::map<std::string, std::string> vars;
    if (c.xdg) vars["XDG_CONFIG_HOME"] = *c.xdg;
    auto config = Config::from(table(vars), "/d");
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->claude_desktop_dir, c.expected) << c.xdg.value_or("(unset)");
  }
}

// Each value is read twice, once with 0 meaning the system chooses and once with 0 refused. An
// optional plus and leading zeros are accepted, so "00000000000001" gives 1. Doubled signs,
// spaces, full-width digits and anything above 65535 are refused with one message naming the
// value; "99999999999999999999" is refused, not wrapped.
TEST(ConfigFromEnv, PortValues) {
  struct Case {
    std::string value;
    std::optional<std::uint16_t> port;  // none: refused
    // For a program that names its port (the desktop shell), where 0 is
    // refused like any other value that is not a port.
    std::optional<std::uint16_t> named_port;
  };
  const Case cases[] = {
      {"+8080", 8080, 8080},
      {"08080", 8080, 8080},
      {"65535", 65535, 65535},
      {"0", 0, {}},
      {"000", 0, {}},
      {"+0", 0, {}},
      {"00000000000001", 1, 1},
      {"65536", {}, {}},
      {"-1", {}, {}},
      {"+", {}, {}},
      {"-", {}, {}},
      {"80a", {}, {}},
      {"", {}, {}},
      {" 80", {}, {}},
      {"80 ", {}, {}},
      {"++80", {}, {}},
      {"99999999999999999999", {}, {}},
      {"８０", {}, {}},
  };
  for (const auto& c : cases) {
    for (const auto zero : {PortZero::system_chooses, PortZero::refused}) {
      const auto expected = zero == PortZero::refused ? c.named_port : c.port;
      auto config = Config::from(table({{"QUILLOW_PORT", c.value}}), "/d", zero);
      const auto what = c.value + (zero == PortZero::refused ? " (0 refused)" : "");
      if (expected) {
        ASSERT_TRUE(config.has_value()) << what;
        EXPECT_EQ(config->port, *expected) << what;
      } else {
        ASSERT_FALSE(config.has_value()) << what;
        EXPECT_EQ(config.error(), "QUILLOW_PORT is not a port: " + c.value) << what;
      }
    }
  }
}

// Unlike a malformed value, a port that is not valid UTF-8 counts as unset, and the default is
// used.
TEST(ConfigFromEnv, APortThatIsNotUtf8CountsAsUnset) {
  auto config = Config::from(table({{"QUILLOW_PORT", "80\xff"}}), "/d");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->port, 4317);
}

// The home lookup is needed even when every variable is set, and its failure is reported instead
// of the bad port.
TEST(ConfigFromEnv, NoHomeFolderFailsEvenWithEveryVariableSet) {
  auto config = Config::from(table({{"QUILLOW_DATA", "/a"},
                                    {"QUILLOW_CLAUDE_DIR", "/b"},
                                    {"QUILLOW_PROJECTS_DIR", "/c"},
                                    {"CLAUDE_CONFIG_DIR", "/d"},
                                    {"QUILLOW_PORT", "bad"}},
                                   std::nullopt),
                             "/d");
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error(), "no home folder");
}

// An absolute XDG_DATA_HOME gives <it>/local.quillow/data and needs no home folder. Otherwise,
// including when it is empty or relative, the path is .local/share/local.quillow/data under the
// home folder.
TEST(DefaultDataDir, XdgDataHomeThenHome) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::optional<Path> home;
    std::optional<Path> expected;  // none: "no home folder"
  };
  const Case cases[] = {
      {{{"XDG_DATA_HOME", "/xdg"}}, Path("/home/u"), Path("/xdg/local.quillow/data")},
      {{{"XDG_DATA_HOME", "/xdg"}}, std::nullopt, Path("/xdg/local.quillow/data")},
      {{}, Path("/home/u"), Path("/home/u/.local/share/local.quillow/data")},
      {{{"XDG_DATA_HOME", ""}}, Path("/home/u"), Path("/home/u/.local/share/local.quillow/data")},
      {{{"XDG_DATA_HOME", "x"}}, Path("/home/u"), Path("/home/u/.local/share/local.quillow/data")},
      {{}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto dir = default_data_dir(table(c.vars, c.home));
    if (c.expected) {
      ASSERT_TRUE(dir.has_value());
      EXPECT_EQ(*dir, *c.expected);
    } else {
      ASSERT_FALSE(dir.has_value());
      EXPECT_EQ(dir.error(), "no home folder");
    }
  }
}

// The process environment: set is not unset, and set-but-empty is an empty path.
TEST(ConfigFromEnv, ReadsTheProcessEnvironment) {
  // HOME is saved so it can be put back, and the variables set here are unset right after
  // from_env, before any assertion can end the test.
  const char* old_home = std::getenv("HOME");
  const std::optional<std::string> home =
      old_home != nullptr ? std::optional<std::string>(old_home) : std::nullopt;
  ::setenv("HOME", "/home/process", 1);
  ::setenv("QUILLOW_PORT", "+0099", 1);
  ::setenv("QUILLOW_DATA", "", 1);
  ::unsetenv("QUILLOW_CLAUDE_DIR");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("QUILLOW_PROJECTS_DIR", "/projects", 1);
  ::unsetenv("CLAUDE_CONFIG_DIR");
  // "+0099" gives port 99, the empty QUILLOW_DATA gives an empty path instead of the default, and
  // the unset variables leave the folders derived from HOME.
  auto config = Config::from_env("/default");
  ::unsetenv("QUILLOW_PORT");
  ::unsetenv("QUILLOW_DATA");
  ::unsetenv("QUILLOW_PROJECTS_DIR");
  if (home) ::setenv("HOME", home->c_str(), 1);
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(*config, (Config{.data_dir = "",
                             .claude_desktop_dir = "/home/process/.config/Claude",
                             .projects_dir = "/projects",
                             .claude_config_dir = "/home/process/.claude",
                             .port = 99}));
}

}  // namespace
}  // namespace quillow_server
