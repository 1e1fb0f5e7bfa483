#include "claude_desktop/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "claude_desktop/json_file.hpp"
#include "claude_desktop/paths.hpp"
#include "desktop_fixture.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_server::claude_desktop {
namespace {

namespace fs = std::filesystem;
namespace fx = quillow_tools::desktop_fixture;

std::string scope_text(const contract::Scope& scope) {
  return scope.account_id.to_string() + "/" + scope.org_id.to_string();
}

std::string in(std::string_view account, std::string_view org, std::string_view name) {
  return std::string(account) + "/" + std::string(org) + " " + std::string(name);
}

std::string file_name(std::string_view id, std::string_view extension = ".json") {
  return "local_" + std::string(id.substr(6)) + std::string(extension);
}

class FixtureFolder : public testing::Test {
 protected:
  FixtureFolder() { fx::write_desktop_folder(dir.path()); }
  quillow_testing::TempDir dir;
  paths::DesktopPaths paths = paths::DesktopPaths::under(dir.path());
};

TEST(DesktopPaths, FiveNamesUnderTheFolder) {
  const auto p = paths::DesktopPaths::under("/d");
  EXPECT_EQ(p.sessions, fs::path("/d/claude-code-sessions"));
  EXPECT_EQ(p.config, fs::path("/d/claude_desktop_config.json"));
  EXPECT_EQ(p.presets, fs::path("/d/ccd-session-presets.json"));
  EXPECT_EQ(p.state, fs::path("/d/config.json"));
  EXPECT_EQ(p.local_storage, fs::path("/d/Local Storage/leveldb"));
}

TEST_F(FixtureFolder, SessionPathsKeepOnlySessionFilesOfUuidFoldersInByteOrder) {
  std::vector<std::string> found;
  for (const auto& [scope, path] : files::session_paths(paths.sessions)) {
    found.push_back(scope_text(scope) + " " + path.filename().string());
    EXPECT_EQ(path.parent_path().parent_path().parent_path(), paths.sessions);
  }
  // "B2B2..." sorts before "a1a1...", and "0f0f..." before "{0F0F...}": bytes,
  // not the canonical UUID text, decide the order.
  const std::vector<std::string> expected = {
      in(fx::kAccount2, fx::kOrg3, file_name(fx::kSecondAccount)),
      in(fx::kAccount1, fx::kOrg1, file_name(fx::kParser)),
      in(fx::kAccount1, fx::kOrg1, file_name(fx::kScratch, ".JSON")),
      in(fx::kAccount1, fx::kOrg1, file_name(fx::kUntitled)),
      in(fx::kAccount1, fx::kOrg1, file_name(fx::kWeb)),
      in(fx::kAccount1, fx::kOrg1, "local_empty.json"),
      in(fx::kAccount1, fx::kOrg1, "local_half.json"),
      in(fx::kAccount1, fx::kOrg1, "local_string.json"),
      in(fx::kAccount1, fx::kOrg2, file_name(fx::kOtherOrg)),
  };
  EXPECT_EQ(found, expected);
}

TEST_F(FixtureFolder, SessionFilesSkipHalfWrittenFilesQuietlyAndWarnAboutOthers) {
  quillow_testing::LogCapture log;
  std::vector<std::string> ids;
  for (const auto& f : files::session_files(paths.sessions))
    ids.push_back(f.file.session_id);
  const std::vector<std::string> expected = {
      std::string(fx::kSecondAccount), std::string(fx::kParser), std::string(fx::kScratch),
      std::string(fx::kUntitled),      std::string(fx::kWeb),    std::string(fx::kOtherOrg)};
  EXPECT_EQ(ids, expected);
  const fs::path bad = paths.sessions / fx::kAccount1Folder / fx::kOrg1Folder / "local_string.json";
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"session file skipped, format changed? " + bad.string() +
                                     ": invalid type: string \"just a string\", expected struct "
                                     "SessionFile at line 1 column 15"});
}

// Rescans come every few seconds: a file that is not a session file is
// warned about once for each content it has, not at every rescan.
TEST_F(FixtureFolder, SessionFileSkippedIsWarnedOncePerFileAndChange) {
  const fs::path bad = paths.sessions / fx::kAccount1Folder / fx::kOrg1Folder / "local_string.json";
  const auto warning = [&](std::string_view found, int column) {
    return "session file skipped, format changed? " + bad.string() +
           ": invalid type: " + std::string(found) +
           ", expected struct SessionFile at line 1 column " + std::to_string(column);
  };
  const auto rescan_warnings = [&] {
    quillow_testing::LogCapture log;
    (void)files::session_files(paths.sessions);
    return log.messages();
  };
  const auto rewrite = [&](const std::string& text) {
    dir.write(fs::relative(bad, dir.path()), text);
  };
  EXPECT_EQ(rescan_warnings(), std::vector<std::string>{warning("string \"just a string\"", 15)});
  EXPECT_EQ(rescan_warnings(), std::vector<std::string>{});
  EXPECT_EQ(rescan_warnings(), std::vector<std::string>{});

  rewrite("42");  // changed, still not a session file
  EXPECT_EQ(rescan_warnings(), std::vector<std::string>{warning("integer `42`", 2)});
  EXPECT_EQ(rescan_warnings(), std::vector<std::string>{});

  rewrite("\"just a string\"");  // back to what was warned about before
  EXPECT_EQ(rescan_warnings(), std::vector<std::string>{warning("string \"just a string\"", 15)});

  rewrite("{not json");  // half written: quiet, and nothing forgotten
  EXPECT_EQ(rescan_warnings(), std::vector<std::string>{});
  rewrite("\"just a string\"");
  EXPECT_EQ(rescan_warnings(), std::vector<std::string>{});
}

TEST(SessionFiles, MissingOrMisplacedFoldersGiveNothingAndLogNothing) {
  quillow_testing::TempDir dir;
  quillow_testing::LogCapture log;
  EXPECT_TRUE(files::session_files(dir.path() / "missing").empty());
  dir.write("file", "x");
  EXPECT_TRUE(files::session_paths(dir.path() / "file").empty());
  EXPECT_TRUE(files::dir_entries(dir.path() / "file").empty());
  EXPECT_TRUE(log.messages().empty());
}

TEST(SessionFiles, FileNameAndTypeRules) {
  quillow_testing::TempDir dir;
  const fs::path org = dir.path() / "s" / "A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1" /
                       "{0f0f0f0f-0000-4000-8000-000000000009}";
  const std::string body = R"({"sessionId":"x","lastActivityAt":1})";
  for (const char* name : {"local_a.json", "local_b.JSON", "local_.Json", "Local_c.json", "a.json",
                           "local_d.json.tmp", "local_e", "local_f.jsonx", ".local_g.json"}) {
    dir.write(org.lexically_relative(dir.path()) / name, body);
  }
  fs::create_symlink("local_a.json", org / "local_link.json");
  fs::create_symlink("nowhere", org / "local_broken.json");
  fs::create_directories(org / "local_dir.json");
  std::vector<std::string> names;
  for (const auto& [scope, path] : files::session_paths(dir.path() / "s")) {
    EXPECT_EQ(scope_text(scope),
              "a1a1a1a1-a1a1-a1a1-a1a1-a1a1a1a1a1a1/0f0f0f0f-0000-4000-8000-000000000009");
    names.push_back(path.filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"local_.Json", "local_a.json", "local_b.JSON",
                                             "local_link.json"}));
}

TEST(SessionFiles, TextsThatAreNotJsonAreSkippedWithoutAWord) {
  quillow_testing::TempDir dir;
  const std::string org =
      "s/aaaaaaaa-0000-4000-8000-000000000001/00000000-0000-4000-8000-000000000001/";
  const std::pair<const char*, std::string> not_json[] = {
      {"local_empty.json", ""},
      {"local_half.json", R"({"sessionId":"s","lastAct)"},
      {"local_trailing.json", R"({"sessionId":"s","lastActivityAt":1} x)"},
      {"local_escape.json", R"({"sessionId":"s\q","lastActivityAt":1})"},
      {"local_lone_high.json", R"({"sessionId":"\ud800","lastActivityAt":1})"},
      {"local_lone_low.json", R"({"sessionId":"\udc00","lastActivityAt":1})"},
      {"local_bom.json", "\xEF\xBB\xBF{\"sessionId\":\"s\",\"lastActivityAt\":1}"},
  };
  for (const auto& [name, text] : not_json)
    dir.write(org + name, text);
  dir.write(org + "local_pair.json", R"({"sessionId":"\ud83d\ude00","lastActivityAt":1})");
  quillow_testing::LogCapture log;
  const auto files = files::session_files(dir.path() / "s");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].file.session_id, "\U0001F600");
  EXPECT_TRUE(log.messages().empty());
}

TEST(SessionFiles, DirEntriesKeepNamesThatAreNotUtf8) {
  quillow_testing::TempDir dir;
  dir.write(".hidden", "");
  dir.write(std::string(".\xff"), "");
  dir.write("plain", "");
  std::vector<std::string> names;
  for (const auto& p : files::dir_entries(dir.path()))
    names.push_back(p.filename().string());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{std::string(".\xff"), "plain"}));
}

TEST(JsonFile, ReadOutcomes) {
  quillow_testing::TempDir dir;
  const auto state = dir.path() / "config.json";

  auto absent = json_file::read<schema::DesktopState>(state);
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->has_value());

  dir.write("config.json", R"({"lastKnownAccountUuid":"a"})");
  auto good = json_file::read<schema::DesktopState>(state);
  ASSERT_TRUE(good.has_value() && good->has_value());
  EXPECT_EQ((*good)->last_known_account_uuid, "a");

  dir.write("config.json", R"({"lastKnownAccountUuid":)");
  auto truncated = json_file::read<schema::DesktopState>(state);
  ASSERT_FALSE(truncated.has_value());
  EXPECT_TRUE(truncated.error().is_format());
  EXPECT_EQ(truncated.error().text(),
            state.string() + ": EOF while parsing a value at line 1 column 24");

  dir.write("config.json", "{\"lastKnownAccountUuid\":\"\xff\"}");
  auto not_utf8 = json_file::read<schema::DesktopState>(state);
  ASSERT_FALSE(not_utf8.has_value());
  EXPECT_TRUE(not_utf8.error().is_io());

  fs::remove(state);
  fs::create_directory(state);
  auto folder = json_file::read<schema::DesktopState>(state);
  ASSERT_FALSE(folder.has_value());
  ASSERT_TRUE(folder.error().is_io());
  const auto& io = std::get<json_file::ReadError::Io>(folder.error().error);
  EXPECT_EQ(io.code, std::errc::is_a_directory);

  // No FIFO blocks the read, no device or huge file fills memory.
  fs::remove(state);
  ASSERT_EQ(::mkfifo(state.c_str(), 0600), 0);
  auto fifo = json_file::read<schema::DesktopState>(state);
  ASSERT_FALSE(fifo.has_value());
  EXPECT_TRUE(fifo.error().is_io());
  EXPECT_EQ(fifo.error().text(), "not a regular file");
  fs::remove(state);
  dir.write("config.json", "{}");
  fs::resize_file(state, (std::uintmax_t{64} << 20) + 1);
  auto huge = json_file::read<schema::DesktopState>(state);
  ASSERT_FALSE(huge.has_value());
  EXPECT_TRUE(huge.error().is_io());
  EXPECT_EQ(huge.error().text(), "file larger than 64 MiB");

  // A copy keeps the kind and the whole text.
  const json_file::ReadError copy = folder.error();
  EXPECT_EQ(std::get<json_file::ReadError::Io>(copy.error).code, io.code);
  EXPECT_EQ(copy.text(), folder.error().text());
  EXPECT_FALSE(copy.text().empty());
}

}  // namespace
}  // namespace quillow_server::claude_desktop
