/*
 * Tests Records<Note>, a list of notes kept in one notes.json file under a folder given to
 * Notes::open. A missing file reads as empty and the first add creates it. all() sorts newest
 * first, read_all() keeps file order, and get, replace and remove work by id. Each case opens a
 * store in a fresh TempDir, acts through its methods, then reads the file back with read_file to
 * compare the exact text written. The last cases feed in hand-written files to see which list
 * members are accepted, rewritten or dropped, and which are refused with a message that starts
 * with the file path.
 */
#include "json_store/records.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <string>
#include <vector>

#include "json_store/test_payloads.hpp"
#include "testing/temp_dir.hpp"
#include "testing/values.hpp"

namespace quillow_server::json_store {
namespace {

namespace fs = std::filesystem;
using quillow_testing::read_file;
using quillow_testing::TempDir;
using quillow_testing::uuid;
using testing::Note;
using Notes = Records<Note>;

// Fixed ids written in lowercase hyphenated form; a later case spells kA in uppercase without
// hyphens in a file and still expects it to compare equal to kA.
const json::Uuid kA = uuid("aaaaaaaa-0000-4000-8000-000000000001");
const json::Uuid kB = uuid("bbbbbbbb-0000-4000-8000-000000000002");
const json::Uuid kC = uuid("cccccccc-0000-4000-8000-000000000003");

// Projects notes to their names in the same order, so a test can check ordering with one vector
// comparison.
std::vector<std::string> names_of(const std::vector<Note>& notes) {
  std::vector<std::string> names;
  for (const auto& n : notes)
    names.push_back(n.name);
  return names;
}

TEST(Records, MissingFileIsAnEmptyListAndTheFirstAddWritesIt) {
  TempDir dir;
  // open succeeds on a folder that does not exist yet, and neither open nor read_all creates it.
  auto notes = Notes::open(dir.path() / "scope");
  ASSERT_TRUE(notes.has_value());
  EXPECT_TRUE(notes->read_all().empty());
  EXPECT_FALSE(fs::exists(dir.path() / "scope"));
  ASSERT_TRUE(notes->add(Note{"2024-05-01T10:00:00.000Z", kA, "first"}).has_value());
  // The expected text fixes the written form: two-space indents, v before notes, each note as an
  // object with at, id and name members, and no trailing newline.
  EXPECT_EQ(read_file(dir.path() / "scope" / "notes.json"),
            "{\n"
            "  \"v\": 1,\n"
            "  \"notes\": [\n"
            "    {\n"
            "      \"at\": \"2024-05-01T10:00:00.000Z\",\n"
            "      \"id\": \"aaaaaaaa-0000-4000-8000-000000000001\",\n"
            "      \"name\": \"first\"\n"
            "    }\n"
            "  ]\n"
            "}");
}

// kB's time on the second day sorts first in all(); kA and kC share a time and keep their
// insertion order, so the sort is stable.
TEST(Records, AllIsNewestFirstAndStableForEqualTimes) {
  TempDir dir;
  auto notes = Notes::open(dir.path());
  ASSERT_TRUE(notes->add(Note{"2024-05-01T10:00:00.000Z", kA, "first"}).has_value());
  ASSERT_TRUE(notes->add(Note{"2024-05-02T09:00:00.000Z", kB, "second"}).has_value());
  ASSERT_TRUE(notes->add(Note{"2024-05-01T10:00:00.000Z", kC, "third"}).has_value());
  EXPECT_EQ(names_of(notes->all()), (std::vector<std::string>{"second", "first", "third"}));
  // read_all gives the file order, which is the order of the adds.
  EXPECT_EQ(names_of(notes->read_all()), (std::vector<std::string>{"first", "second", "third"}));
}

TEST(Records, APrefixOrdersBeforeTheLongerText) {
  TempDir dir;
  auto notes = Notes::open(dir.path());
  ASSERT_TRUE(notes->add(Note{"2024-05-01T10:00:00", kA, "prefix"}).has_value());
  // The two times differ only by a trailing Z. all() puts the longer one first, so a prefix counts
  // as the older time.
  ASSERT_TRUE(notes->add(Note{"2024-05-01T10:00:00Z", kB, "longer"}).has_value());
  EXPECT_EQ(names_of(notes->all()), (std::vector<std::string>{"longer", "prefix"}));
}

// kA is added twice. get returns the first match, a1. replace then rewrites every record with id
// kA, even though the new record carries kC, so no kA remains and two kC records do. remove(kC)
// drops both, leaving only b.
TEST(Records, DuplicateIdsGetFirstRemoveAllReplaceAllInPlace) {
  TempDir dir;
  auto notes = Notes::open(dir.path());
  ASSERT_TRUE(notes->add(Note{"t1", kA, "a1"}).has_value());
  ASSERT_TRUE(notes->add(Note{"t2", kB, "b"}).has_value());
  ASSERT_TRUE(notes->add(Note{"t3", kA, "a2"}).has_value());
  EXPECT_EQ(notes->get(kA)->name, "a1");

  // The given record's own id is not compared with the id replaced.
  ASSERT_TRUE(notes->replace(kA, Note{"t9", kC, "new"}).has_value());
  EXPECT_EQ(names_of(notes->read_all()), (std::vector<std::string>{"new", "b", "new"}));
  EXPECT_EQ(notes->get(kA), std::nullopt);

  ASSERT_TRUE(notes->remove(kC).has_value());
  EXPECT_EQ(names_of(notes->read_all()), std::vector<std::string>{"b"});
}

TEST(Records, RemoveAndReplaceOfAnAbsentIdStillRewriteTheFile) {
  TempDir dir;
  auto notes = Notes::open(dir.path());
  ASSERT_TRUE(notes->add(Note{"t1", kA, "a"}).has_value());
  const std::string written = read_file(dir.path() / "notes.json");
  // Each pass overwrites the file with text that is not JSON, then removes or replaces the absent
  // kB. The call still succeeds and writes the in-memory list, so the file returns to its earlier
  // text and the hand edit is never read.
  for (int step = 0; step < 2; ++step) {
    dir.write("notes.json", "edited by hand");
    auto done = step == 0 ? notes->remove(kB) : notes->replace(kB, Note{"t", kB, "x"});
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(read_file(dir.path() / "notes.json"), written);
    EXPECT_EQ(notes->get(kB), std::nullopt);
  }
}

// The file holds a member named old with an object-form note, and a notes list with an array-form
// note whose id is uppercase without hyphens. open accepts both forms, and read_all shows only the
// notes list. The next add writes the file without old and with kA in lowercase hyphenated form.
TEST(Records, OtherListMembersAreReadCheckedAndDropped) {
  TempDir dir;
  dir.write("notes.json",
            R"({"old": [{"at": "t", "id": "bbbbbbbb-0000-4000-8000-000000000002", "name": "o"}],
                "notes": [["t1", "AAAAAAAA000040008000000000000001", "a"]], "v": 1})");
  auto notes = Notes::open(dir.path());
  ASSERT_TRUE(notes.has_value()) << notes.error().message;
  EXPECT_EQ(notes->read_all(), (std::vector<Note>{Note{"t1", kA, "a"}}));
  ASSERT_TRUE(notes->add(Note{"t2", kB, "b"}).has_value());
  const std::string file = read_file(dir.path() / "notes.json");
  EXPECT_EQ(file.find("old"), std::string::npos);
  EXPECT_NE(file.find("\"id\": \"aaaaaaaa-0000-4000-8000-000000000001\""), std::string::npos);
}

// Two notes members appear; the second one's contents are used, so read_all gives the note named
// last.
TEST(Records, TheLastOccurrenceOfTheListIsKept) {
  TempDir dir;
  dir.write(
      "notes.json",
      R"({"v": 1, "notes": [], "notes": [["t", "aaaaaaaa-0000-4000-8000-000000000001", "last"]]})");
  auto notes = Notes::open(dir.path());
  ASSERT_TRUE(notes.has_value()) << notes.error().message;
  EXPECT_EQ(names_of(notes->read_all()), std::vector<std::string>{"last"});
}

// One refused file: its text and the start of the expected message. PrintTo names each parameter
// by its message in gtest output.
struct BadList {
  std::string content;
  std::string message;
  friend void PrintTo(const BadList& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.message);
  }
};

class RecordsRefuse : public ::testing::TestWithParam<BadList> {};

TEST_P(RecordsRefuse, TheFileWithItsMessage) {
  TempDir dir;
  const auto path = dir.write("notes.json", GetParam().content);
  auto notes = Notes::open(dir.path());
  ASSERT_FALSE(notes.has_value());
  EXPECT_EQ(notes.error().kind, IoErrorKind::invalid_data);
  // The message is the path, a colon, the reader's message and then a position beginning with at
  // line; only the part before the position is compared.
  const std::string expected = path.string() + ": " + GetParam().message + " at line ";
  EXPECT_TRUE(notes.error().message.starts_with(expected)) << notes.error().message;
  // A refused file is left on disk as it was.
  EXPECT_EQ(read_file(path), GetParam().content);
}

// The cases cover a missing notes list, another member that is not a list, another list whose
// element lacks an id, an id that fails to parse, and an array-form note with two of its three
// fields.
INSTANTIATE_TEST_SUITE_P(
    Payload, RecordsRefuse,
    ::testing::Values(
        BadList{R"({"v": 1})", "missing field `notes`"},
        BadList{R"({"v": 1, "notes": [], "other": "x"})",
                "invalid type: string \"x\", expected a sequence"},
        BadList{R"({"v": 1, "notes": [], "other": [{"at": "t"}]})", "missing field `id`"},
        BadList{R"({"v": 1, "notes": [{"at": "t", "id": "nope", "name": "n"}]})",
                "UUID parsing failed: invalid character: found `n` at 1"},
        BadList{R"({"v": 1, "notes": [["t", "aaaaaaaa-0000-4000-8000-000000000001"]]})",
                "invalid length 2, expected struct Note with 3 elements"}));

}  // namespace
}  // namespace quillow_server::json_store
