#include "boards/boards.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.hpp"
#include "testing/temp_dir.hpp"
#include "testing/values.hpp"

namespace quillow_server::boards {
namespace {

namespace fs = std::filesystem;
using json_store::IoErrorKind;
using json_store::StoreError;
using quillow_testing::at;
using quillow_testing::read_file;
using quillow_testing::TempDir;
using quillow_testing::uuid;

const json::Uuid kBoard = uuid("aaaaaaaa-0000-4000-8000-000000000001");
const json::Uuid kClient = uuid("cccccccc-0000-4000-8000-000000000003");

contract::Scene scene_of(std::string_view json_text) {
  return *contract::read_text<contract::Scene>(json_text);
}

contract::BoardFile board_file(std::string_view json_text) {
  return *contract::read_text<contract::BoardFile>(json_text);
}

TEST(Boards, CreateTrimsTheNameAndWritesTheList) {
  TempDir dir;
  auto boards = Boards::open(dir.path());
  ASSERT_TRUE(boards.has_value());
  EXPECT_TRUE(boards->all().empty());
  EXPECT_TRUE(fs::is_empty(dir.path()));
  auto board = boards->create("  Sketch  ", at("2024-05-01T10:00:00.000Z"));
  ASSERT_TRUE(board.has_value());
  EXPECT_EQ(board->name.text(), "Sketch");
  EXPECT_EQ(read_file(dir.path() / "boards.json"),
            "{\n  \"v\": 1,\n  \"boards\": [\n    {\n"
            "      \"createdAt\": \"2024-05-01T10:00:00.000Z\",\n"
            "      \"id\": \"" +
                board->id.to_string() +
                "\",\n"
                "      \"name\": \"Sketch\"\n    }\n  ]\n}");
}

TEST(Boards, CreateRefusesBlankAndLongNamesAndWritesNothing) {
  TempDir dir;
  auto boards = Boards::open(dir.path());
  EXPECT_EQ(boards->create(" \t ", at("2024-05-01T10:00:00.000Z")).error(),
            StoreError::refused("shorter than 1 characters"));
  EXPECT_EQ(boards->create(std::string(101, 'x'), at("2024-05-01T10:00:00.000Z")).error(),
            StoreError::refused("longer than 100 characters"));
  EXPECT_FALSE(fs::exists(dir.path() / "boards.json"));
}

TEST(Boards, RenameAndRemoveOfAnUnknownIdAreMissingAndWriteNothing) {
  TempDir dir;
  auto boards = Boards::open(dir.path());
  ASSERT_TRUE(boards->create("a", at("2024-05-01T10:00:00.000Z")).has_value());
  dir.write("boards.json", "left alone");
  EXPECT_EQ(boards->rename(kBoard, *contract::BoardName::try_from("b")).error(),
            StoreError::missing());
  EXPECT_EQ(boards->remove(kBoard).error(), StoreError::missing());
  EXPECT_EQ(read_file(dir.path() / "boards.json"), "left alone");
}

TEST(Boards, RenameKeepsCreationAndPlaceAndRemoveReturnsTheBoard) {
  TempDir dir;
  auto boards = Boards::open(dir.path());
  auto old = boards->create("old", at("2024-05-01T10:00:00.000Z"));
  auto newer = boards->create("newer", at("2024-05-02T10:00:00.000Z"));
  auto renamed = boards->rename(old->id, *contract::BoardName::try_from("renamed"));
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ(renamed->created_at, old->created_at);
  EXPECT_EQ(renamed->id, old->id);
  auto all = boards->all();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], *newer);
  EXPECT_EQ(all[1], *renamed);

  auto removed = boards->remove(old->id);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed, *renamed);
  EXPECT_EQ(boards->all(), std::vector<contract::Board>{*newer});
}

// Saves and file writes through the list check the board is still listed, so
// a removed board's folder, once deleted, is never made again.
TEST(Boards, WritesOfARemovedBoardAreMissingAndMakeNoFolder) {
  TempDir dir;
  auto boards = Boards::open(dir.path());
  const auto board = boards->create("Plan", at("2024-05-01T10:00:00.000Z"));
  ASSERT_TRUE(board.has_value());
  const contract::SceneSave save{kClient, scene_of(R"({"appState":{},"elements":[]})")};
  const auto file = board_file(R"({"created":1,"dataURL":"data:,a","id":"f","mimeType":"m"})");
  ASSERT_EQ(boards->save_scene(board->id, save, at("2024-05-01T10:00:01.000Z")), 1);
  ASSERT_TRUE(boards->put_file(board->id, file).has_value());
  ASSERT_TRUE(fs::exists(boards->content().board_dir(board->id) / "files" / "f.json"));

  const auto removed = boards->remove_with_content(board->id);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->board, *board);
  EXPECT_TRUE(removed->content.has_value());
  EXPECT_TRUE(boards->all().empty());
  EXPECT_FALSE(fs::exists(boards->content().board_dir(board->id)));

  EXPECT_EQ(boards->save_scene(board->id, save, at("2024-05-01T10:00:02.000Z")).error(),
            StoreError::missing());
  EXPECT_EQ(boards->put_file(board->id, file).error(), StoreError::missing());
  EXPECT_EQ(boards->remove_with_content(board->id).error(), StoreError::missing());
  EXPECT_FALSE(fs::exists(boards->content().board_dir(board->id)));
}

TEST(BoardContent, AnUnsavedBoardHasTheDefaultSceneAndNoFolder) {
  TempDir dir;
  Content content(dir.path());
  auto scene = content.scene(kBoard);
  ASSERT_TRUE(scene.has_value());
  EXPECT_EQ(
      contract::to_compact(*scene),
      R"({"savedBy":null,"scene":{"appState":{},"elements":[]},"updatedAt":null,"version":0})");
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_EQ(content.board_dir(kBoard), dir.path() / "boards" / kBoard.to_string());
}

TEST(BoardContent, SavesAreCountedAndWrittenInTheirOwnMemberOrder) {
  TempDir dir;
  Content content(dir.path());
  auto first = content.save_scene(kBoard, {kClient, scene_of(R"({"appState":{},"elements":[]})")},
                                  at("2024-05-01T10:00:00.000Z"));
  ASSERT_EQ(first, 1);
  auto second = content.save_scene(
      kBoard,
      {kClient, scene_of(R"({"elements":[{"type":"text","id":"t1","x":1}],"appState":{"z":1}})")},
      at("2024-05-01T11:00:00.000Z"));
  ASSERT_EQ(second, 2);
  EXPECT_EQ(read_file(content.board_dir(kBoard) / "scene.json"),
            "{\n"
            "  \"v\": 1,\n"
            "  \"version\": 2,\n"
            "  \"savedBy\": \"cccccccc-0000-4000-8000-000000000003\",\n"
            "  \"updatedAt\": \"2024-05-01T11:00:00.000Z\",\n"
            "  \"scene\": {\n"
            "    \"appState\": {\n"
            "      \"z\": 1\n"
            "    },\n"
            "    \"elements\": [\n"
            "      {\n"
            "        \"id\": \"t1\",\n"
            "        \"type\": \"text\",\n"
            "        \"x\": 1\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(content.scene(kBoard)->version, 2);
}

TEST(BoardContent, AFailedSaveDoesNotUseUpItsNumber) {
  TempDir dir;
  Content content(dir.path());
  const contract::SceneSave save{kClient, scene_of(R"({"appState":{},"elements":[]})")};
  ASSERT_EQ(content.save_scene(kBoard, save, at("2024-05-01T10:00:00.000Z")), 1);
  const auto file = content.board_dir(kBoard) / "scene.json";
  fs::remove(file);
  fs::create_directories(file / "blocker");
  ASSERT_FALSE(content.save_scene(kBoard, save, at("2024-05-01T11:00:00.000Z")).has_value());
  fs::remove_all(file);
  EXPECT_EQ(content.save_scene(kBoard, save, at("2024-05-01T12:00:00.000Z")), 2);
}

TEST(BoardContent, AVersionAtTheLimitIsNotCountedFurtherAndNothingIsWritten) {
  TempDir dir;
  Content content(dir.path());
  const std::string text =
      R"({"v": 1, "version": 9223372036854775807, "scene": {"appState": {}, "elements": []}})";
  const auto file = dir.write(fs::path("boards") / kBoard.to_string() / "scene.json", text);
  auto saved = content.save_scene(kBoard, {kClient, scene_of(R"({"appState":{},"elements":[]})")},
                                  at("2024-05-01T10:00:00.000Z"));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind, IoErrorKind::other);
  EXPECT_EQ(read_file(file), text);
  EXPECT_EQ(content.scene(kBoard)->version, std::numeric_limits<std::int64_t>::max());
}

TEST(BoardContent, ConcurrentSavesOfOneBoardGetDistinctNumbers) {
  TempDir dir;
  Content content(dir.path());
  const contract::SceneSave save{kClient, scene_of(R"({"appState":{},"elements":[]})")};
  std::vector<std::int64_t> versions(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < versions.size(); ++i) {
    threads.emplace_back([&, i] {
      versions[i] = content.save_scene(kBoard, save, at("2024-05-01T10:00:00.000Z")).value_or(-1);
    });
  }
  for (auto& t : threads)
    t.join();
  std::sort(versions.begin(), versions.end());
  for (std::size_t i = 0; i < versions.size(); ++i)
    EXPECT_EQ(versions[i], static_cast<std::int64_t>(i + 1));
}

TEST(BoardContent, HandWrittenSceneFiles) {
  TempDir dir;
  const fs::path file = fs::path("boards") / kBoard.to_string() / "scene.json";
  {
    dir.write(file,
              R"({"scene": {"appState": {}, "elements": []}, "extra": 1, "version": 4, "v": 1})");
    Content content(dir.path());
    auto scene = content.scene(kBoard);
    ASSERT_TRUE(scene.has_value()) << scene.error().message;
    EXPECT_EQ(scene->version, 4);
    EXPECT_EQ(scene->saved_by, std::nullopt);
    EXPECT_EQ(scene->updated_at, std::nullopt);
    ASSERT_EQ(content.save_scene(kBoard, {kClient, scene->scene}, at("2024-05-01T10:00:00.000Z")),
              5);
    EXPECT_EQ(read_file(dir.path() / file).find("extra"), std::string::npos);
  }
  const std::vector<std::pair<std::string, std::string>> bad{
      {R"({"v": 1, "version": 1})", "missing field `scene`"},
      {R"({"v": 1})", "missing field `version`"},
      {R"({"v": 1, "version": 1.0, "scene": {"appState": {}, "elements": []}})",
       "invalid type: floating point `1.0`, expected i64"},
      {R"({"v": 1, "version": 1, "version": 2, "scene": {"appState": {}, "elements": []}})",
       "duplicate field `version`"},
      {R"({"v": 1, "version": 1, "scene": {"elements": []}})", "missing field `appState`"},
  };
  for (const auto& [text, message] : bad) {
    const auto path = dir.write(file, text);
    Content content(dir.path());
    auto scene = content.scene(kBoard);
    ASSERT_FALSE(scene.has_value()) << text;
    EXPECT_EQ(scene.error().kind, IoErrorKind::invalid_data);
    EXPECT_TRUE(scene.error().message.starts_with(path.string() + ": " + message + " at line "))
        << scene.error().message;
    // Not remembered: the next call reads the file again.
    EXPECT_FALSE(content.scene(kBoard).has_value());
    EXPECT_EQ(read_file(path), text);
  }
}

TEST(BoardContent, FilesAreWrittenOnceAndListed) {
  TempDir dir;
  Content content(dir.path());
  EXPECT_EQ(content.files(kBoard)->size(), 0u);
  const auto first = board_file(
      R"({"created":42,"dataURL":"data:,a","id":"f1","mimeType":"text/plain","extra":[1]})");
  const auto second =
      board_file(R"({"created":43,"dataURL":"data:,b","id":"f1","mimeType":"text/plain"})");
  ASSERT_TRUE(content.put_file(kBoard, first).has_value());
  ASSERT_TRUE(content.put_file(kBoard, second).has_value());
  const auto path = content.board_dir(kBoard) / "files" / "f1.json";
  EXPECT_EQ(
      read_file(path),
      R"({"created":42.0,"dataURL":"data:,a","id":"f1","mimeType":"text/plain","extra":[1]})");
  auto files = content.files(kBoard);
  ASSERT_TRUE(files.has_value());
  EXPECT_EQ(*files, std::vector<contract::BoardFile>{first});
}

TEST(BoardContent, ListingSkipsTemporaryFilesAndFailsOnAnythingElseUnreadable) {
  TempDir dir;
  Content content(dir.path());
  const fs::path files = fs::path("boards") / kBoard.to_string() / "files";
  dir.write(files / "f1.json", R"({"created":1,"dataURL":"data:,a","id":"f1","mimeType":"m"})");
  dir.write(files / ".tmpAbC123", "");  // left by a crash mid-replacement
  ASSERT_TRUE(content.files(kBoard).has_value());
  EXPECT_EQ(content.files(kBoard)->size(), 1u);

  dir.write(files / "f2.json", R"({"created":1,"dataURL":"data:,a","id":"f2")");
  auto cut = content.files(kBoard);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().kind, IoErrorKind::unexpected_eof);
  EXPECT_TRUE(cut.error().message.starts_with("EOF while parsing an object at line 1 column "))
      << cut.error().message;

  dir.write(files / "f2.json", "not json");
  auto bad = content.files(kBoard);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, IoErrorKind::invalid_data);
  EXPECT_TRUE(bad.error().message.starts_with("expected ident at line 1 column "))
      << bad.error().message;
  EXPECT_TRUE(bad.error().message.ends_with(" at path \"" +
                                            (dir.path() / files / "f2.json").string() + "\""))
      << bad.error().message;

  fs::remove(dir.path() / files / "f2.json");
  fs::create_directories(dir.path() / files / "sub");
  auto folder = content.files(kBoard);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message, "Is a directory (os error 21) at path \"" +
                                        (dir.path() / files / "sub").string() + "\"");
}

TEST(BoardContent, DropForgetsTheSceneAndDeletesTheFolder) {
  TempDir dir;
  Content content(dir.path());
  EXPECT_TRUE(content.drop(kBoard).has_value());
  const contract::SceneSave save{kClient, scene_of(R"({"appState":{},"elements":[]})")};
  ASSERT_EQ(content.save_scene(kBoard, save, at("2024-05-01T10:00:00.000Z")), 1);
  ASSERT_TRUE(
      content
          .put_file(kBoard,
                    board_file(R"({"created":1,"dataURL":"data:,a","id":"f","mimeType":"m"})"))
          .has_value());
  ASSERT_TRUE(content.drop(kBoard).has_value());
  EXPECT_FALSE(fs::exists(content.board_dir(kBoard)));
  EXPECT_EQ(content.scene(kBoard)->version, 0);
}

}  // namespace
}  // namespace quillow_server::boards
