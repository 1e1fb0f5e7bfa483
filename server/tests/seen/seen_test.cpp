/*
 * Tests the per-scope record of when sessions were last seen, kept as seen.json in the folder
 * given to Seen::open. Opening reads that file when it exists; a missing file gives no times and
 * creates nothing. stored_seen_at gives the stored time, seen_at combines it with another time,
 * and mark_seen rewrites the whole file with its keys in sorted order. The tests pin the written
 * format, the hand-written forms the reader accepts, the refusal messages and their file path, and
 * that a failed write leaves the times in memory unchanged.
 */
#include "seen/seen.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"
#include "testing/values.hpp"

namespace quillow_server::seen {
namespace {

namespace fs = std::filesystem;
using quillow_testing::at;
using quillow_testing::read_file;
using quillow_testing::TempDir;

const std::string kOne = "local_11111111-1111-4111-8111-111111111111";
const std::string kTwo = "local_22222222-2222-4222-8222-222222222222";

// Turns the well-formed id texts used here into the SessionId values that mark_seen takes.
contract::SessionId id(std::string_view text) {
  return *contract::SessionId::try_from(text);
}

TEST(Seen, MissingFileHasNoTimesAndMarkingWritesKeysInOrder) {
  TempDir dir;
  auto seen = Seen::open(dir.path());
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->stored_seen_at(kOne), std::nullopt);
  EXPECT_FALSE(fs::exists(dir.path() / "seen.json"));

  // kTwo is listed twice and before kOne, yet the file holds each id once, ordered by key. Opening
  // alone wrote nothing.
  const std::vector<contract::SessionId> ids{id(kTwo), id(kOne), id(kTwo)};
  ASSERT_TRUE(seen->mark_seen(ids, at("2024-05-01T10:00:00.000Z")).has_value());
  EXPECT_EQ(read_file(dir.path() / "seen.json"),
            "{\n"
            "  \"v\": 1,\n"
            "  \"sessions\": {\n"
            "    \"" +
                kOne +
                "\": {\n"
                "      \"seenAt\": \"2024-05-01T10:00:00.000Z\"\n"
                "    },\n"
                "    \"" +
                kTwo +
                "\": {\n"
                "      \"seenAt\": \"2024-05-01T10:00:00.000Z\"\n"
                "    }\n"
                "  }\n"
                "}");
}

// Even an empty list rewrites the file, giving an empty sessions map.
TEST(Seen, MarkingNothingStillWritesTheFile) {
  TempDir dir;
  auto seen = Seen::open(dir.path());
  ASSERT_TRUE(seen->mark_seen({}, at("2024-05-01T10:00:00.000Z")).has_value());
  EXPECT_EQ(read_file(dir.path() / "seen.json"), "{\n  \"v\": 1,\n  \"sessions\": {}\n}");
}

// seen_at returns the later of the stored time and the argument, and either may be absent. With
// May 1 stored, a January argument gives May 1 and a June argument gives June 1.
TEST(Seen, SeenAtIsTheLaterOfStoredAndOther) {
  TempDir dir;
  auto seen = Seen::open(dir.path());
  EXPECT_EQ(seen->seen_at(kOne, std::nullopt), std::nullopt);
  EXPECT_EQ(seen->seen_at(kOne, at("2024-01-01T00:00:00.000Z")), at("2024-01-01T00:00:00.000Z"));
  const std::vector<contract::SessionId> ids{id(kOne)};
  ASSERT_TRUE(seen->mark_seen(ids, at("2024-05-01T10:00:00.000Z")).has_value());
  EXPECT_EQ(seen->seen_at(kOne, std::nullopt), at("2024-05-01T10:00:00.000Z"));
  EXPECT_EQ(seen->seen_at(kOne, at("2024-01-01T00:00:00.000Z")), at("2024-05-01T10:00:00.000Z"));
  EXPECT_EQ(seen->seen_at(kOne, at("2024-06-01T00:00:00.000Z")), at("2024-06-01T00:00:00.000Z"));
}

// Accepted forms are an object or a one-element array per entry, a null or missing time, unknown
// members at both levels, and repeated keys. Rewriting keeps every key, turns timeless entries
// into empty objects, and drops the unknown members.
TEST(Seen, HandWrittenEntriesInEveryAcceptedForm) {
  TempDir dir;
  dir.write("seen.json", R"({"v": 1, "sessions": {
      "b": {"seenAt": "2024-02-02T00:00:00Z", "extra": true},
      "a": ["2024-01-01T00:00:00.5Z"],
      "c": [],
      "d": [null],
      "e": {"seenAt": null},
      "b": {"seenAt": "2024-03-03T00:00:00Z"}
    }, "other": 1})");
  auto seen = Seen::open(dir.path());
  ASSERT_TRUE(seen.has_value()) << seen.error().message;
  EXPECT_EQ(seen->stored_seen_at("a"), at("2024-01-01T00:00:00.5Z"));
  EXPECT_EQ(seen->stored_seen_at("b"), at("2024-03-03T00:00:00Z"));  // the later one wins
  EXPECT_EQ(seen->stored_seen_at("c"), std::nullopt);
  EXPECT_EQ(seen->stored_seen_at("d"), std::nullopt);
  ASSERT_TRUE(seen->mark_seen({}, at("2024-05-01T10:00:00.000Z")).has_value());
  EXPECT_EQ(read_file(dir.path() / "seen.json"),
            "{\n  \"v\": 1,\n  \"sessions\": {\n"
            "    \"a\": {\n      \"seenAt\": \"2024-01-01T00:00:00.5Z\"\n    },\n"
            "    \"b\": {\n      \"seenAt\": \"2024-03-03T00:00:00Z\"\n    },\n"
            "    \"c\": {},\n    \"d\": {},\n    \"e\": {}\n  }\n}");
}

// PrintTo shows only the expected message, so the failure output names a case by it rather than by
// raw bytes.
struct BadSeen {
  std::string content;
  std::string message;
  friend void PrintTo(const BadSeen& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.message);
  }
};

class SeenRefuses : public ::testing::TestWithParam<BadSeen> {};

// Each refusal must start with the file's path and the expected text, must name a line, and must
// leave the file untouched.
TEST_P(SeenRefuses, TheFileWithItsMessage) {
  TempDir dir;
  const auto path = dir.write("seen.json", GetParam().content);
  auto seen = Seen::open(dir.path());
  ASSERT_FALSE(seen.has_value());
  // The pattern error's own text is long; its beginning is enough here.
  EXPECT_TRUE(seen.error().message.starts_with(path.string() + ": " + GetParam().message))
      << seen.error().message;
  EXPECT_NE(seen.error().message.find(" at line "), std::string::npos);
  EXPECT_EQ(read_file(path), GetParam().content);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SeenRefuses,
    ::testing::Values(
        BadSeen{R"({"v": 1})", "missing field `sessions`"},
        BadSeen{R"({"v": 1, "sessions": {}, "sessions": {}})", "duplicate field `sessions`"},
        BadSeen{R"({"v": 1, "sessions": []})", "invalid type: sequence, expected a map"},
        BadSeen{R"({"v": 1, "sessions": {"a": "x"}})",
                "invalid type: string \"x\", expected struct SessionSeen"},
        BadSeen{R"({"v": 1, "sessions": {"a": [null, null]}})",
                "invalid length 2, expected 1 element in sequence"},
        BadSeen{R"({"v": 1, "sessions": {"a": {"seenAt": null, "seenAt": null}}})",
                "duplicate field `seenAt`"},
        BadSeen{R"({"v": 1, "sessions": {"a": {"seenAt": 5}}})",
                "invalid type: integer `5`, expected a string"},
        BadSeen{R"({"v": 1, "sessions": {"a": {"seenAt": "yesterday"}}})",
                "doesn't match pattern \""}));

// Opening a folder that does not exist yet succeeds. A regular file then made at that path makes
// the write fail, and the time in memory stays absent, so memory changes only with a successful
// write.
TEST(Seen, FailedWriteKeepsTheOldTimes) {
  TempDir dir;
  auto seen = Seen::open(dir.path() / "scope");
  dir.write("scope", "a file where the folder belongs");
  const std::vector<contract::SessionId> ids{id(kOne)};
  ASSERT_FALSE(seen->mark_seen(ids, at("2024-05-01T10:00:00.000Z")).has_value());
  EXPECT_EQ(seen->stored_seen_at(kOne), std::nullopt);
}

}  // namespace
}  // namespace quillow_server::seen
