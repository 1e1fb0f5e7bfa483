/*
 * Tests of Settings::open, which reads settings.json from a folder and exposes its ticket links. A
 * missing file gives no links and creates nothing, and links may be written as objects or as
 * [label, url] arrays, kept in file order. Unknown top-level members are ignored. A parameterized
 * suite checks the refusals: an invalid_data error whose message starts with the path and the
 * parse message, names a line, and leaves the file untouched.
 */
#include "settings/settings.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"

namespace quillow_server::settings {
namespace {

namespace fs = std::filesystem;
using quillow_testing::read_file;
using quillow_testing::TempDir;

TEST(Settings, MissingFileHasNoLinksAndCreatesNothing) {
  TempDir dir;
  auto settings = Settings::open(dir.path());
  ASSERT_TRUE(settings.has_value());
  EXPECT_TRUE(settings->ticket_links().empty());
  // Opening without a file writes nothing into the folder, so no default file is created.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Settings, LinksInBothFormsInFileOrderAndOtherMembersIgnored) {
  TempDir dir;
  // "theme" is an unknown top-level member and is ignored, whereas an unknown member inside a link
  // is refused, as the "icon" case below shows.
  dir.write("settings.json", R"({"theme": "dark", "ticketLinks": [
      {"url": "https://jira.example.com/browse/", "label": "Jira"},
      ["Linear", "https://linear.app/"]], "v": 1})");
  auto settings = Settings::open(dir.path());
  ASSERT_TRUE(settings.has_value()) << settings.error().message;
  const auto links = settings->ticket_links();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].label.text(), "Jira");
  EXPECT_EQ(links[0].url.text(), "https://jira.example.com/browse/");
  // In the array form the first element becomes the label and the second the url.
  EXPECT_EQ(links[1].label.text(), "Linear");
}

struct BadSettings {
  std::string content;
  std::string message;
  // Makes gtest name each parameter by its expected message in test output instead of dumping its
  // bytes.
  friend void PrintTo(const BadSettings& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.message);
  }
};

class SettingsRefuse : public ::testing::TestWithParam<BadSettings> {};

TEST_P(SettingsRefuse, ToOpen) {
  TempDir dir;
  const auto path = dir.write("settings.json", GetParam().content);
  auto settings = Settings::open(dir.path());
  ASSERT_FALSE(settings.has_value());
  EXPECT_EQ(settings.error().kind, json_store::IoErrorKind::invalid_data);
  EXPECT_TRUE(settings.error().message.starts_with(path.string() + ": " + GetParam().message))
      << settings.error().message;
  EXPECT_NE(settings.error().message.find(" at line "), std::string::npos);
  // A refused open leaves the file's bytes exactly as they were written.
  EXPECT_EQ(read_file(path), GetParam().content);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SettingsRefuse,
    ::testing::Values(
        BadSettings{R"({"v": 1})", "missing field `ticketLinks`"},
        BadSettings{R"({"v": 1, "ticketLinks": [{"label": "", "url": "https://x"}]})",
                    "shorter than 1 characters"},
        BadSettings{R"({"v": 1, "ticketLinks": [{"label": "a", "url": "http://x"}]})",
                    "doesn't match pattern \"^https:\\/\\/.*\""},
        BadSettings{R"({"v": 1, "ticketLinks": [{"label": "a", "url": "https://x", "icon": 1}]})",
                    "unknown field `icon`, expected `label` or `url`"},
        BadSettings{R"({"v": 2, "ticketLinks": []})", "format version 2, expected 1"}));

}  // namespace
}  // namespace quillow_server::settings
