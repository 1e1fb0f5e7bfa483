/*
 * Tests the board list and each board's stored content. Boards keeps the list in boards.json under
 * a root folder and passes scene saves and file writes on only while the board is still listed.
 * Content keeps a scene.json and a files folder under boards/<id>, counts saves and reads files
 * written by hand. Two fast readers are checked against the general ones: read_scene_save against
 * the body reader for save requests, and read_scene_file against the envelope reader. Each fast
 * reader takes only the forms it can match exactly and leaves all others to the general reader.
 * Every test works in its own TempDir, so tests share no files.
 */
#include "boards/boards.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "contract/request_readers.hpp"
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

// Fixed ids let expected paths and file texts be spelled out. kBoard is never created through
// Boards, so for a Boards instance it is an unknown id.
const json::Uuid kBoard = uuid("aaaaaaaa-0000-4000-8000-000000000001");
const json::Uuid kClient = uuid("cccccccc-0000-4000-8000-000000000003");

// Dereferences the reader's result without checking it, so callers pass only literals that read.
contract::Scene scene_of(std::string_view json_text) {
  return *contract::read_text<contract::Scene>(json_text);
}

// Same as scene_of, for a stored file's JSON. The result is dereferenced unchecked, so only
// literals that read may be passed.
contract::BoardFile board_file(std::string_view json_text) {
  return *contract::read_text<contract::BoardFile>(json_text);
}

TEST(Boards, CreateTrimsTheNameAndWritesTheList) {
  TempDir dir;
  auto boards = Boards::open(dir.path());
  ASSERT_TRUE(boards.has_value());
  EXPECT_TRUE(boards->all().empty());
  // Opening an empty root writes nothing: the list file appears only with the first change.
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // The name is trimmed before it is checked and stored, so "  Sketch  " becomes "Sketch".
  auto board = boards->create("  Sketch  ", at("2024-05-01T10:00:00.000Z"));
  ASSERT_TRUE(board.has_value());
  EXPECT_EQ(board->name.text(), "Sketch");
  // The list file is pretty-printed with a two-space indent, the v member first, and each board's
  // members in the order createdAt, id, name. It has no trailing newline.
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
  // Spaces and a tab trim to nothing, so the name fails the lower bound. The length is checked
  // after trimming.
  EXPECT_EQ(boards->create(" \t ", at("2024-05-01T10:00:00.000Z")).error(),
            StoreError::refused("shorter than 1 characters"));
  // 101 characters is one past the bound of 100 named in the message.
  EXPECT_EQ(boards->create(std::string(101, 'x'), at("2024-05-01T10:00:00.000Z")).error(),
            StoreError::refused("longer than 100 characters"));
  // Neither refusal touches the disk: no list file exists afterwards.
  EXPECT_FALSE(fs::exists(dir.path() / "boards.json"));
}

TEST(Boards, RenameAndRemoveOfAnUnknownIdAreMissingAndWriteNothing) {
  TempDir dir;
  auto boards = Boards::open(dir.path());
  ASSERT_TRUE(boards->create("a", at("2024-05-01T10:00:00.000Z")).has_value());
  // Junk is written over the list after the create. Because the file still reads "left alone"
  // below, a missing id must be found from the held list and return before any write.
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
  // rename takes a BoardName that is already checked, while create takes raw text and checks it
  // itself.
  auto renamed = boards->rename(old->id, *contract::BoardName::try_from("renamed"));
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ(renamed->created_at, old->created_at);
  EXPECT_EQ(renamed->id, old->id);
  // all() puts the board created later first, and renaming does not move a board from its place.
  auto all = boards->all();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], *newer);
  EXPECT_EQ(all[1], *renamed);

  // remove hands back the board as it stood, with its new name.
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
  // The first save of a board is numbered 1.
  ASSERT_EQ(boards->save_scene(board->id, save, at("2024-05-01T10:00:01.000Z")), 1);
  ASSERT_TRUE(boards->put_file(board->id, file).has_value());
  // The stored file is named by the file's id, so id "f" becomes files/f.json.
  ASSERT_TRUE(fs::exists(boards->board_dir(board->id) / "files" / "f.json"));

  // remove_with_content drops the list entry, returns it together with the result of dropping its
  // content, and deletes the board's folder.
  const auto removed = boards->remove_with_content(board->id);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->board, *board);
  EXPECT_TRUE(removed->content.has_value());
  EXPECT_TRUE(boards->all().empty());
  EXPECT_FALSE(fs::exists(boards->board_dir(board->id)));

  EXPECT_EQ(boards->save_scene(board->id, save, at("2024-05-01T10:00:02.000Z")).error(),
            StoreError::missing());
  EXPECT_EQ(boards->put_file(board->id, file).error(), StoreError::missing());
  // Removing a second time also reports missing rather than succeeding again.
  EXPECT_EQ(boards->remove_with_content(board->id).error(), StoreError::missing());
  EXPECT_FALSE(fs::exists(boards->board_dir(board->id)));
}

TEST(BoardContent, AnUnsavedBoardHasTheDefaultSceneAndNoFolder) {
  TempDir dir;
  // Content works under boards/<id> below the given root and does not consult the board list, so
  // any id, listed or not, can be used.
  Content content(dir.path());
  auto scene = content.scene(kBoard);
  ASSERT_TRUE(scene.has_value());
  // An unsaved board answers version 0, null savedBy and updatedAt, and an empty scene. The
  // compact form sorts its members, so savedBy comes before scene.
  EXPECT_EQ(
      contract::to_compact(*scene),
      R"({"savedBy":null,"scene":{"appState":{},"elements":[]},"updatedAt":null,"version":0})");
  // Reading an unsaved scene creates no folder.
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_EQ(content.board_dir(kBoard), dir.path() / "boards" / kBoard.to_string());
}

TEST(BoardContent, SavesAreCountedAndWrittenInTheirOwnMemberOrder) {
  TempDir dir;
  Content content(dir.path());
  auto first = content.save_scene(kBoard, {kClient, scene_of(R"({"appState":{},"elements":[]})")},
                                  at("2024-05-01T10:00:00.000Z"));
  ASSERT_EQ(first, 1);
  // This scene gives elements before appState, and an element's type before its id.
  auto second = content.save_scene(
      kBoard,
      {kClient, scene_of(R"({"elements":[{"type":"text","id":"t1","x":1}],"appState":{"z":1}})")},
      at("2024-05-01T11:00:00.000Z"));
  ASSERT_EQ(second, 2);
  // The file keeps the envelope order v, version, savedBy, updatedAt, scene. Inside the scene,
  // appState comes before elements, and each element's id and type come before its other members.
  // So the input order is not kept.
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
  // The count is held for later reads as well as written to the file.
  EXPECT_EQ(content.scene(kBoard)->version, 2);
}

TEST(BoardContent, AFailedSaveDoesNotUseUpItsNumber) {
  TempDir dir;
  Content content(dir.path());
  const contract::SceneSave save{kClient, scene_of(R"({"appState":{},"elements":[]})")};
  ASSERT_EQ(content.save_scene(kBoard, save, at("2024-05-01T10:00:00.000Z")), 1);
  const auto file = content.board_dir(kBoard) / "scene.json";
  // Swapping scene.json for a non-empty folder makes the next write of that file fail.
  fs::remove(file);
  fs::create_directories(file / "blocker");
  ASSERT_FALSE(content.save_scene(kBoard, save, at("2024-05-01T11:00:00.000Z")).has_value());
  fs::remove_all(file);
  // Once the folder is cleared, the next save gets 2, so the failed attempt did not use up a
  // number.
  EXPECT_EQ(content.save_scene(kBoard, save, at("2024-05-01T12:00:00.000Z")), 2);
}

TEST(BoardContent, AVersionAtTheLimitIsNotCountedFurtherAndNothingIsWritten) {
  TempDir dir;
  Content content(dir.path());
  // version holds the largest int64, and savedBy and updatedAt are absent. The reader accepts this
  // form, as the hand-written file tests also show.
  const std::string text =
      R"({"v": 1, "version": 9223372036854775807, "scene": {"appState": {}, "elements": []}})";
  const auto file = dir.write(fs::path("boards") / kBoard.to_string() / "scene.json", text);
  auto saved = content.save_scene(kBoard, {kClient, scene_of(R"({"appState":{},"elements":[]})")},
                                  at("2024-05-01T10:00:00.000Z"));
  // One more would overflow, so the save fails with kind other and the file stays byte for byte
  // the same.
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind, IoErrorKind::other);
  EXPECT_EQ(read_file(file), text);
  // The held count stays at the maximum rather than wrapping or resetting.
  EXPECT_EQ(content.scene(kBoard)->version, std::numeric_limits<std::int64_t>::max());
}

TEST(BoardContent, ConcurrentSavesOfOneBoardGetDistinctNumbers) {
  TempDir dir;
  Content content(dir.path());
  const contract::SceneSave save{kClient, scene_of(R"({"appState":{},"elements":[]})")};
  // Each thread writes only its own slot, so the vector needs no lock. A failed save writes -1,
  // which would break the check below.
  std::vector<std::int64_t> versions(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < versions.size(); ++i) {
    threads.emplace_back([&, i] {
      versions[i] = content.save_scene(kBoard, save, at("2024-05-01T10:00:00.000Z")).value_or(-1);
    });
  }
  for (auto& t : threads)
    t.join();
  // After sorting, eight successful saves must give exactly 1 to 8: no number repeated and none
  // skipped.
  std::sort(versions.begin(), versions.end());
  for (std::size_t i = 0; i < versions.size(); ++i)
    EXPECT_EQ(versions[i], static_cast<std::int64_t>(i + 1));
}

TEST(BoardContent, HandWrittenSceneFiles) {
  TempDir dir;
  const fs::path file = fs::path("boards") / kBoard.to_string() / "scene.json";
  {
    // A hand-written file is still read when its members are out of order, it has an unknown
    // member, and savedBy and updatedAt are missing.
    dir.write(file,
              R"({"scene": {"appState": {}, "elements": []}, "extra": 1, "version": 4, "v": 1})");
    Content content(dir.path());
    auto scene = content.scene(kBoard);
    ASSERT_TRUE(scene.has_value()) << scene.error().message;
    EXPECT_EQ(scene->version, 4);
    EXPECT_EQ(scene->saved_by, std::nullopt);
    EXPECT_EQ(scene->updated_at, std::nullopt);
    // Saving continues from the file's number, so 4 becomes 5.
    ASSERT_EQ(content.save_scene(kBoard, {kClient, scene->scene}, at("2024-05-01T10:00:00.000Z")),
              5);
    // The rewrite drops the unknown member, since only known fields are written back.
    EXPECT_EQ(read_file(dir.path() / file).find("extra"), std::string::npos);
  }
  // Each bad text is paired with the start of its expected message. Below, the message is prefixed
  // with the file path and followed by a position.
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
    // A fresh Content each round, so nothing held from an earlier round can hide the new file.
    Content content(dir.path());
    auto scene = content.scene(kBoard);
    ASSERT_FALSE(scene.has_value()) << text;
    EXPECT_EQ(scene.error().kind, IoErrorKind::invalid_data);
    EXPECT_TRUE(scene.error().message.starts_with(path.string() + ": " + message + " at line "))
        << scene.error().message;
    // Not remembered: the next call reads the file again.
    EXPECT_FALSE(content.scene(kBoard).has_value());
    // A failed read leaves the file as it was.
    EXPECT_EQ(read_file(path), text);
  }
}

// A save body read straight to text gives the text of the scene the body
// reader reads from it; a body it does not take is left to that reader.
TEST(SceneSaveReading, GivesTheTextOfTheSceneTheBodyReaderReads) {
  const std::string client = R"("clientId":"cccccccc-0000-4000-8000-000000000003")";
  // Scene texts the fast reader must take. Each is tried below with clientId both before and after
  // scene.
  const std::string taken[] = {
      R"({"appState":{},"elements":[]})",
      // Members in any order; unlisted ones after the listed, in their order.
      R"({"elements":[{"type":"text","id":"t1","x":10,"y":2.50,"groupIds":[]}],)"
      R"("appState":{"gridSize":null,"zoom":{"value":1}},"files":{}})",
      // Numbers in the writer's forms; strings unescaped and escaped again.
      R"({"type":"x","appState":{"a":1e2,"b":-0,"c":18446744073709551615,)"
      R"("d":-9223372036854775808,"e":0.000001,"f":1.50,"g":-12.34,)"
      R"("h":123456789012345678901,"i":0.1,"j":1e300,"k":-0.0}, "elements" : [ )"
      R"({"id":"\u0041\/\"","type":"\u00e9\ud83d\ude00","points":[[0,0],[1.25,-2.5]],)"
      R"("n":{"deep":[[[{"x":[true,false,null,"\t\u0001"]}]]]}}, {"id":"","type":""} ] } )",
      // A member named like a listed one, one level down, is a plain member.
      R"({"appState":{"appState":{},"elements":1},)"
      R"("elements":[{"id":"a","type":"b","c":{"id":1,"type":2}}]})",
  };
  for (const std::string& scene : taken) {
    for (const std::string& body : {"{" + client + R"(,"scene":)" + scene + "}",
                                    R"({"scene":)" + scene + "," + client + "}"}) {
      // The fast reader gives the client id and the scene as compact text. The body reader gives a
      // parsed SceneSave, whose scene is turned to compact text for the comparison.
      auto fast = read_scene_save(body);
      auto read = contract::from_body<contract::SceneSave>(body);
      ASSERT_TRUE(read.has_value()) << body;
      ASSERT_TRUE(fast.has_value()) << body;
      EXPECT_EQ(fast->client_id, read->client_id);
      // Matching text means the fast reading writes numbers, escapes and member order exactly as
      // the compact writer does.
      EXPECT_EQ(fast->scene, contract::to_compact(read->scene)) << body;
    }
  }
  // Left to the body reader: repeats (whose merging it decides), the array
  // form, unknown or missing members, wrong kinds, faulty JSON, trailing
  // bytes.
  const std::string left[] = {
      R"({"appState":{"a":1,"a":2},"elements":[]})",
      R"({"appState":{},"elements":[{"id":"a","type":"b","x":1,"x":2}]})",
      R"({"appState":{},"elements":[{"id":"a","type":"b","x":{"y":1,"y":2}}]})",
      R"({"appState":{},"elements":[],"f":1,"f":2})",
      R"({"appState":{},"appState":{},"elements":[]})",
      R"({"appState":{},"elements":[{"id":"a","id":"a","type":"b"}]})",
      R"({"appState":{},"elements":[{"id":7,"type":"b"}]})",
      R"({"appState":{},"elements":[{"type":"b"}]})",
      R"({"appState":null,"elements":[]})",
      R"({"appState":{},"elements":{}})",
      R"({"elements":[]})",
      R"([{},[]])",
      R"({"appState":{},"elements":[1.]})",
  };
  // Only the fast reader's refusal is asserted here. What the body reader makes of these scenes is
  // not checked.
  for (const std::string& scene : left) {
    const std::string body = "{" + client + R"(,"scene":)" + scene + "}";
    EXPECT_FALSE(read_scene_save(body).has_value()) << body;
  }
  // Whole bodies the fast reader refuses: the array form, an extra member, a missing scene,
  // trailing bytes, a client id that is not a uuid, and clientId given twice.
  const std::string other_bodies[] = {
      R"(["cccccccc-0000-4000-8000-000000000003",{"appState":{},"elements":[]}])",
      "{" + client + R"(,"scene":{"appState":{},"elements":[]},"extra":1})",
      "{" + client + "}",
      "{" + client + R"(,"scene":{"appState":{},"elements":[]}} x)",
      R"({"clientId":"not a uuid","scene":{"appState":{},"elements":[]}})",
      "{" + client + "," + client + R"(,"scene":{"appState":{},"elements":[]}})",
  };
  for (const std::string& body : other_bodies)
    EXPECT_FALSE(read_scene_save(body).has_value()) << body;
}

// `count` members "m0": 0, "m1": 1, ... of one object, then `tail`.
std::string many_members(int count, const std::string& tail = "") {
  // For count 2 the loop adds "m0":0, then ,"m1":1, giving {"m0":0,"m1":1}. With a tail of ,"m0":1
  // the name m0 is repeated at the end.
  std::string text = "{";
  for (int i = 0; i < count; ++i)
    text += (i > 0 ? ",\"m" : "\"m") + std::to_string(i) + "\":" + std::to_string(i);
  return text + tail + "}";
}

// An object of any member count, wherever it stands in the scene, is read
// straight with the body reader's rule for a repeated name (a name given
// again anywhere in it leaves the body to that reader): an appState of more
// than 256 members was left to the body reader and read again as a tree,
// and an element's members were each compared with all before them, seconds
// for 128,000 of them. The rows assert the result; the time per member is a
// benchmark's (bench/scene_bench.cpp).
TEST(SceneSaveReading, TakesObjectsOfAnyMemberCountWithTheSameRepeatRule) {
  const std::string wide = many_members(128'000);
  // Stripping the braces lets the members be spliced into an element after its id and type.
  const std::string wide_members = wide.substr(1, wide.size() - 2);
  // taken says whether the fast reader must accept the scene. Both refused cases repeat a name
  // only at the far end, so the repeat is seen only after all 128,000 members.
  const struct {
    const char* what;
    std::string scene;
    bool taken;
  } cases[] = {
      {"an appState of 128,000 members", R"({"appState":)" + wide + R"(,"elements":[]})", true},
      {"an element of 128,000 members",
       R"({"appState":{},"elements":[{"id":"e","type":"rectangle",)" + wide_members + "}]}", true},
      {"an element's member of 128,000",
       R"({"appState":{},"elements":[{"id":"e","type":"r","k":)" + wide + "}]}", true},
      {"a scene member of 128,000", R"({"appState":{},"elements":[],"files":)" + wide + "}", true},
      {"an appState's first name again at its end",
       R"({"appState":)" + many_members(128'000, R"(,"m0":1)") + R"(,"elements":[]})", false},
      {"an element's last name again at its end",
       R"({"appState":{},"elements":[{"id":"e","type":"r",)" + wide_members + R"(,"m127999":1}]})",
       false},
  };
  for (const auto& c : cases) {
    // Labels any failure with the case's description.
    SCOPED_TRACE(c.what);
    const std::string body =
        R"({"clientId":"cccccccc-0000-4000-8000-000000000003","scene":)" + c.scene + "}";
    auto fast = read_scene_save(body);
    ASSERT_EQ(fast.has_value(), c.taken);
    // Only taken cases are compared with the body reader. For refused ones its result is not
    // asserted.
    if (c.taken) {
      auto read = contract::from_body<contract::SceneSave>(body);
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(fast->scene, contract::to_compact(read->scene));
    }
  }
}

// Nesting as deep as the body reader allows is taken; deeper is left to it
// (and it refuses it).
TEST(SceneSaveReading, TakesTheNestingTheBodyReaderTakes) {
  // refused counts the depths the body reader rejects. Requiring between 1 and 7 makes the range
  // 120 to 127 straddle that reader's limit, so depths on both sides are exercised.
  int refused = 0;
  for (int depth = 120; depth < 128; ++depth) {
    // depth nested arrays, for example [[]] for 2. The scene, elements and element add further
    // levels above this value.
    const std::string value = std::string(depth, '[') + std::string(depth, ']');
    const std::string body = R"({"clientId":"cccccccc-0000-4000-8000-000000000003","scene":)"
                             R"({"appState":{},"elements":[{"id":"a","type":"b","p":)" +
                             value + "}]}}";
    auto read = contract::from_body<contract::SceneSave>(body);
    auto fast = read_scene_save(body);
    // The fast reader must take exactly the depths the body reader takes.
    EXPECT_EQ(fast.has_value(), read.has_value()) << depth;
    if (fast && read) {
      EXPECT_EQ(fast->scene, contract::to_compact(read->scene));
    }
    if (!read) ++refused;
  }
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, 8);
}

// The held text is written as the scene itself would be: a save of the text
// and a save of the scene leave the same file, in the scene file's own form,
// and the answer and the scene read back are those of the scene.
TEST(BoardContent, ASceneSavedAsTextIsStoredAndAnsweredAsTheScene) {
  TempDir text_dir;
  // Two roots, so the text save and the scene save each write their own file for the same board.
  TempDir scene_dir;
  // Members come in mixed orders, and one string holds escaped quotes, a backslash, brackets,
  // braces and a colon. Inside a string these are not structure.
  const std::string body =
      R"({"clientId":"cccccccc-0000-4000-8000-000000000003","scene":{"elements":[)"
      R"({"type":"freedraw","id":"f","points":[[0,0],[1.5,-2.25]],"o":{},"l":[]},)"
      R"({"id":"t","type":"text","text":"a \"b\" [c], {d}: e\\"}],)"
      R"("appState":{"z":{"a":[{}]}},"files":{}}})";
  auto fast = read_scene_save(body);
  ASSERT_TRUE(fast.has_value());
  const auto save = *contract::from_body<contract::SceneSave>(body);
  Content by_text(text_dir.path());
  Content by_scene(scene_dir.path());
  // The fast result is saved as held text, the parsed one as a scene. Both are first saves, so
  // both are numbered 1.
  ASSERT_EQ(by_text.save_scene(kBoard, *fast, at("2024-05-01T10:00:00.000Z")), 1);
  ASSERT_EQ(by_scene.save_scene(kBoard, save, at("2024-05-01T10:00:00.000Z")), 1);
  const auto file = fs::path("boards") / kBoard.to_string() / "scene.json";
  const std::string stored = read_file(text_dir.path() / file);
  EXPECT_EQ(stored, read_file(scene_dir.path() / file));
  const contract::SceneFile as_file{.version = 1,
                                    .saved_by = kClient,
                                    .updated_at = at("2024-05-01T10:00:00.000Z"),
                                    .scene = save.scene};
  // The pretty form of SceneFile has no v member, so the expected text puts it right after the
  // opening brace.
  EXPECT_EQ(stored, "{\n  \"v\": 1," + contract::to_pretty(as_file).substr(1));
  const contract::BoardScene answer{.saved_by = kClient,
                                    .scene = save.scene,
                                    .updated_at = at("2024-05-01T10:00:00.000Z"),
                                    .version = 1};
  // scene_text and scene must give the same BoardScene, one as compact text and one parsed.
  EXPECT_EQ(by_text.scene_text(kBoard), contract::to_compact(answer));
  EXPECT_EQ(by_text.scene(kBoard), answer);
  // Opened again from the file: the same answer.
  Content reopened(text_dir.path());
  EXPECT_EQ(reopened.scene_text(kBoard), contract::to_compact(answer));
}

TEST(BoardContent, FilesAreWrittenOnceAndListed) {
  TempDir dir;
  Content content(dir.path());
  EXPECT_EQ(content.files(kBoard)->size(), 0u);
  const auto first = board_file(
      R"({"created":42,"dataURL":"data:,a","id":"f1","mimeType":"text/plain","extra":[1]})");
  const auto second =
      board_file(R"({"created":43,"dataURL":"data:,b","id":"f1","mimeType":"text/plain"})");
  // Both files have id f1. The second put succeeds but leaves the first file in place.
  ASSERT_TRUE(content.put_file(kBoard, first).has_value());
  ASSERT_TRUE(content.put_file(kBoard, second).has_value());
  const auto path = content.board_dir(kBoard) / "files" / "f1.json";
  // The stored text keeps the unknown extra member and writes created as 42.0, the writer's form
  // of the number.
  EXPECT_EQ(
      read_file(path),
      R"({"created":42.0,"dataURL":"data:,a","id":"f1","mimeType":"text/plain","extra":[1]})");
  auto files = content.files(kBoard);
  ASSERT_TRUE(files.has_value());
  // Only the first file is listed, since the second never replaced it.
  EXPECT_EQ(*files, std::vector<contract::BoardFile>{first});
}

TEST(BoardContent, ListingSkipsTemporaryFilesAndFailsOnAnythingElseUnreadable) {
  TempDir dir;
  Content content(dir.path());
  const fs::path files = fs::path("boards") / kBoard.to_string() / "files";
  dir.write(files / "f1.json", R"({"created":1,"dataURL":"data:,a","id":"f1","mimeType":"m"})");
  dir.write(files / ".tmpAbC123", "");  // left by a crash mid-replacement
  // The .tmp file is skipped, so only f1 is listed.
  ASSERT_TRUE(content.files(kBoard).has_value());
  EXPECT_EQ(content.files(kBoard)->size(), 1u);

  // Cut-off JSON gives unexpected_eof, a different kind from the invalid_data of malformed input
  // below.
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
  // A listing error ends with the file's path, while a scene read error starts with it.
  EXPECT_TRUE(bad.error().message.ends_with(" at path \"" +
                                            (dir.path() / files / "f2.json").string() + "\""))
      << bad.error().message;

  fs::remove(dir.path() / files / "f2.json");
  // A subfolder is not skipped: the listing fails with the system's message for reading a
  // directory, followed by the path.
  fs::create_directories(dir.path() / files / "sub");
  auto folder = content.files(kBoard);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message, "Is a directory (os error 21) at path \"" +
                                        (dir.path() / files / "sub").string() + "\"");
}

TEST(BoardContent, DropForgetsTheSceneAndDeletesTheFolder) {
  TempDir dir;
  Content content(dir.path());
  // Dropping a board that has no folder succeeds.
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
  // Dropping also forgets the held count, so the board reads as unsaved, with version 0.
  EXPECT_EQ(content.scene(kBoard)->version, 0);
}

}  // namespace
}  // namespace quillow_server::boards

namespace quillow_server::boards {
namespace {

// A scene file read the general way: the envelope's members, then the
// payload's reader.
std::expected<HeldScene, std::string> read_generally(std::string_view text) {
  // The envelope reader checks the outer members and passes the members list to
  // PayloadFormat<HeldScene>. json::store keeps that reader's result in payload, and "scene.json"
  // names the file in messages.
  std::optional<HeldScene> payload;
  auto read =
      json_store::detail::read_envelope("scene.json", text, [&](const json::MemberList& members) {
        return json::store(json_store::PayloadFormat<HeldScene>::read(members), payload);
      });
  // Only the message is kept, since the test compares whether each reading succeeds and what
  // values it gives.
  if (!read) return std::unexpected(read.error().message);
  return std::move(*payload);
}

// The scene file's fast reading takes the form the store writes and gives
// what the general reading gives; any other form it leaves to that one.
TEST(SceneFile, TheFastReadingGivesWhatTheGeneralOneGives) {
  struct Case {
    std::string text;
    bool fast;  // taken by the fast reading
  };
  // An envelope with every member present, in the writer's order, ready for a scene to be
  // appended.
  const std::string head = R"({"v":1,"version":3,"savedBy":"cccccccc-0000-4000-8000-000000000003",)"
                           R"("updatedAt":"2024-05-01T10:00:00.000Z","scene":)";
  // Taken: compact and pretty forms, unusual escapes and numbers, and integers too big for 64
  // bits. Refused: an extra envelope member, repeated names, an envelope out of order or missing
  // members, another v, a fractional version, a bad time or uuid, a missing appState or element
  // id, and trailing bytes.
  const std::vector<Case> cases = {
      {head + R"({"appState":{"z":1},"elements":[{"id":"a","type":"t","x":1}],"files":{}}})", true},
      {"{\n  \"v\": 1,\n  \"version\": 1,\n  \"savedBy\": null,\n  \"updatedAt\": null,\n"
       "  \"scene\": {\n    \"appState\": {},\n    \"elements\": [\n      {\n        \"id\": "
       "\"a\",\n"
       "        \"type\": \"t\",\n        \"points\": [\n          [\n            1.5,\n"
       "            -2e3\n          ]\n        ]\n      }\n    ]\n  }\n}",
       true},
      {head + R"({"elements":[{"x":-0.0,"type":"t","id":"\u00e9\n\"","y":1E+2,"n":null}],)"
              R"("appState":{"s":"\ud83d\ude00"},"a":[true,false]}})",
       true},
      {head +
           R"({"appState":{},"elements":[{"id":"a","type":"t","big":123456789012345678901234567890}]}})",
       true},
      {head + R"({"appState":{},"elements":[]},"extra":1})", false},
      {head + R"({"appState":{"z":1,"z":2},"elements":[]}})", false},
      {head + R"({"appState":{},"elements":[{"id":"a","type":"t","x":1,"x":2}]}})", false},
      {R"({"v":1,"scene":{"appState":{},"elements":[]},"version":1})", false},
      {R"({"v":1,"version":1,"scene":{"appState":{},"elements":[]}})", false},
      {R"({"v":2,"version":1,"savedBy":null,"updatedAt":null,"scene":{"appState":{},"elements":[]}})",
       false},
      {R"({"v":1,"version":1.5,"savedBy":null,"updatedAt":null,"scene":{"appState":{},"elements":[]}})",
       false},
      {R"({"v":1,"version":1,"savedBy":null,"updatedAt":"yesterday","scene":{"appState":{},"elements":[]}})",
       false},
      {R"({"v":1,"version":1,"savedBy":"nope","updatedAt":null,"scene":{"appState":{},"elements":[]}})",
       false},
      {R"({"v":1,"version":1,"savedBy":null,"updatedAt":null,"scene":{"elements":[]}})", false},
      {R"({"v":1,"version":1,"savedBy":null,"updatedAt":null,"scene":{"appState":{},"elements":[{"type":"t"}]}})",
       false},
      {R"({"v":1,"version":1,"savedBy":null,"updatedAt":null,"scene":{"appState":{},"elements":[]}} x)",
       false},
  };
  for (const auto& c : cases) {
    // Both readers get the same text. The fast one yields a HeldScene, or nothing when it leaves
    // the text to the general reading.
    const auto fast = read_scene_file(c.text);
    const auto general = read_generally(c.text);
    EXPECT_EQ(fast.has_value(), c.fast) << c.text;
    // Refused texts are not checked against the general reading, which reads some of them, such as
    // an envelope out of order.
    if (!fast) continue;
    ASSERT_TRUE(general.has_value()) << c.text << "\n" << general.error();
    EXPECT_EQ(*fast, *general) << c.text;
  }
}

}  // namespace
}  // namespace quillow_server::boards
