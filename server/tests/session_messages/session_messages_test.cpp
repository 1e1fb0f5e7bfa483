/*
 * Tests of SessionMessages, a store of sent comment records kept in sent-comments.json inside a
 * folder. Open loads the store, record and remove write the list back to the file, and get and all
 * read the records from memory. The tests check the exact pretty-printed file, that recording an
 * id again moves it to the end with the new time, and that a failed write leaves the earlier
 * record in place. They also check that a hand-written file still opens when it uses array-form
 * entries, upper-case ids and other key orders.
 */
#include "session_messages/session_messages.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"
#include "testing/values.hpp"

namespace quillow_server::session_messages {
namespace {

namespace fs = std::filesystem;
using quillow_testing::at;
using quillow_testing::read_file;
using quillow_testing::TempDir;
using quillow_testing::uuid;

const json::Uuid kFirst = uuid("aaaaaaaa-0000-4000-8000-000000000001");
const json::Uuid kSecond = uuid("bbbbbbbb-0000-4000-8000-000000000002");

TEST(SessionMessages, AnEmptyListIsWrittenInFourLines) {
  TempDir dir;
  auto sent = SessionMessages::open(dir.path());
  ASSERT_TRUE(sent.has_value());
  // Removing an id that was never recorded still succeeds and writes the file, which is how the
  // empty form appears.
  ASSERT_TRUE(sent->remove(kFirst).has_value());
  EXPECT_EQ(read_file(dir.path() / "sent-comments.json"), "{\n  \"v\": 1,\n  \"messages\": []\n}");
}

TEST(SessionMessages, RecordingTwiceLeavesOneRecordAtTheEnd) {
  TempDir dir;
  auto sent = SessionMessages::open(dir.path());
  ASSERT_TRUE(sent->record(kFirst, at("2024-05-01T10:00:00.000Z")).has_value());
  ASSERT_TRUE(sent->record(kSecond, at("2024-05-01T11:00:00.000Z")).has_value());
  // kFirst is recorded a second time with a later instant. The returned record carries the new
  // time, and in the file kFirst now comes after kSecond instead of staying in its first place.
  auto again = sent->record(kFirst, at("2024-05-01T12:00:00.000Z"));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->sent_at, at("2024-05-01T12:00:00.000Z"));
  EXPECT_EQ(read_file(dir.path() / "sent-comments.json"),
            "{\n"
            "  \"v\": 1,\n"
            "  \"messages\": [\n"
            "    {\n"
            "      \"commentId\": \"bbbbbbbb-0000-4000-8000-000000000002\",\n"
            "      \"sentAt\": \"2024-05-01T11:00:00.000Z\"\n"
            "    },\n"
            "    {\n"
            "      \"commentId\": \"aaaaaaaa-0000-4000-8000-000000000001\",\n"
            "      \"sentAt\": \"2024-05-01T12:00:00.000Z\"\n"
            "    }\n"
            "  ]\n"
            "}");
  // all() puts kFirst first although the file lists it last, so the order of all() is not the
  // file's order.
  EXPECT_EQ(sent->all().front().comment_id, kFirst);
  EXPECT_EQ(sent->get(kFirst)->sent_at, at("2024-05-01T12:00:00.000Z"));
}

TEST(SessionMessages, AFailedRecordKeepsTheEarlierOne) {
  TempDir dir;
  auto sent = SessionMessages::open(dir.path());
  ASSERT_TRUE(sent->record(kFirst, at("2024-05-01T10:00:00.000Z")).has_value());
  fs::remove(dir.path() / "sent-comments.json");
  // A non-empty directory under the file's name makes the next write fail.
  fs::create_directories(dir.path() / "sent-comments.json" / "blocker");
  ASSERT_FALSE(sent->record(kFirst, at("2024-05-01T12:00:00.000Z")).has_value());
  // The failed record left the 10:00 time in memory, so a record only takes effect when its write
  // succeeds.
  EXPECT_EQ(sent->get(kFirst)->sent_at, at("2024-05-01T10:00:00.000Z"));
}

TEST(SessionMessages, HandEditedFileOfTheArrayFormReads) {
  TempDir dir;
  dir.write("sent-comments.json",
            R"({"messages": [["AAAAAAAA-0000-4000-8000-000000000001", "2024-05-01T10:00:00Z"]],
                "v": 1})");
  auto sent = SessionMessages::open(dir.path());
  ASSERT_TRUE(sent.has_value()) << sent.error().message;
  // The upper-case id in the file matches the lower-case kFirst, so ids are compared as parsed
  // UUIDs and not as text.
  EXPECT_EQ(sent->get(kFirst)->sent_at, at("2024-05-01T10:00:00Z"));
}

}  // namespace
}  // namespace quillow_server::session_messages
