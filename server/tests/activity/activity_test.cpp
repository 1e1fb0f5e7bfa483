/*
 * Tests ActivityLog against files in a temporary folder: entries go in through append, append_then
 * or a hand-written file, and come out through recent or by reading the file's text. Helpers build
 * stored entries with a fresh random id and a chosen time. The checks cover several things: the
 * exact text a write produces; which entries recent keeps for a scope and in what order; the trim
 * to the newest 500; and the forms a file may take when it is read. They also check the messages
 * that refuse a file without touching it, and what appends from several threads leave in the file.
 */
#include "activity/activity.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/temp_dir.hpp"
#include "testing/values.hpp"

namespace quillow_server::activity {
namespace {

namespace fs = std::filesystem;
using quillow_testing::at;
using quillow_testing::read_file;
using quillow_testing::TempDir;
using quillow_testing::uuid;

// The two scopes share their first half, so a scope filter must compare the whole text to tell
// them apart.
const std::string kScope =
    "11111111-2222-4333-8444-555555555555/66666666-7777-4888-9999-aaaaaaaaaaaa";
const std::string kOtherScope =
    "11111111-2222-4333-8444-555555555555/bbbbbbbb-cccc-4ddd-8eee-ffffffffffff";

// A waiting session.status entry for CLI session `cli`, at `when`.
Stored status(std::string cli, std::string_view when = "2024-05-01T10:00:00.000Z") {
  return Stored{
      Happened{Happened::SessionStatus{std::move(cli), contract::ActivityEntryStatus::waiting}},
      json::Uuid::random_v4(), at(when)};
}

// A favorite.changed entry setting `session` in `scope` as a favorite, all at one fixed time.
Stored favorite(std::string scope, std::string session) {
  return Stored{Happened{Happened::FavoriteChanged{std::move(scope), std::move(session), true}},
                json::Uuid::random_v4(), at("2024-05-01T10:00:00.000Z")};
}

// The kind names in recent's order, so a test can compare the sequence as strings.
std::vector<std::string> kinds(const std::vector<contract::ActivityEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries)
    out.emplace_back(contract::kind_of(e));
  return out;
}

TEST(ActivityLog, TheFirstAppendWritesEveryKindInItsOwnMemberOrder) {
  TempDir dir;
  const auto path = dir.path() / "activity.json";
  auto log = ActivityLog::open(path);
  ASSERT_TRUE(log.has_value());
  // Opening a path with no file gives an empty log and does not create the file; only the first
  // append writes it.
  EXPECT_TRUE(log->recent(kScope, {}, {}).empty());
  EXPECT_FALSE(fs::exists(path));

  // All four entries share one id and one time, so the expected text can repeat the same id and at
  // lines for each.
  const json::Uuid id = uuid("aaaaaaaa-0000-4000-8000-000000000001");
  const auto when = at("2024-05-01T10:00:00.000Z");
  const contract::ItemTarget target = contract::ItemTargetSession{
      *contract::SessionId::try_from("local_11111111-1111-4111-8111-111111111111")};
  ASSERT_TRUE(
      log->append({Happened{Happened::SessionStatus{"cli", contract::ActivityEntryStatus::idle}},
                   id, when})
          .has_value());
  ASSERT_TRUE(
      log->append({Happened{Happened::RequestStarted{"cli", "Fix it", std::nullopt}}, id, when})
          .has_value());
  ASSERT_TRUE(log->append({Happened{Happened::FavoriteChanged{kScope, "local_x", false}}, id, when})
                  .has_value());
  ASSERT_TRUE(log->append({Happened{Happened::CommentDeleted{kScope, target, "gone"}}, id, when})
                  .has_value());
  const std::string ids =
      "      \"id\": \"aaaaaaaa-0000-4000-8000-000000000001\",\n"
      "      \"at\": \"2024-05-01T10:00:00.000Z\"\n";
  // Two-space indented JSON with "v" before "entries". Each entry writes "kind", then its own
  // members, then "id" and "at" last. A missing prompt id is written as null, not left out.
  EXPECT_EQ(read_file(path),
            "{\n  \"v\": 1,\n  \"entries\": [\n"
            "    {\n      \"kind\": \"session.status\",\n      \"cliSessionId\": \"cli\",\n"
            "      \"status\": \"idle\",\n" +
                ids +
                "    },\n"
                "    {\n      \"kind\": \"request.started\",\n      \"cliSessionId\": \"cli\",\n"
                "      \"text\": \"Fix it\",\n      \"promptId\": null,\n" +
                ids +
                "    },\n"
                "    {\n      \"kind\": \"favorite.changed\",\n      \"scope\": \"" +
                kScope +
                "\",\n"
                "      \"sessionId\": \"local_x\",\n      \"favorite\": false,\n" +
                ids +
                "    },\n"
                "    {\n      \"kind\": \"comment.deleted\",\n      \"scope\": \"" +
                kScope +
                "\",\n"
                "      \"target\": {\n        \"kind\": \"session\",\n"
                "        \"id\": \"local_11111111-1111-4111-8111-111111111111\"\n      },\n"
                "      \"body\": \"gone\",\n" +
                ids + "    }\n  ]\n}");

  // And it reads back as written.
  auto reopened = ActivityLog::open(path);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().message;
  // A log reopened from the file must give the same entries as the one that wrote it.
  EXPECT_EQ(reopened->recent(kScope, {}, {}), log->recent(kScope, {}, {}));
}

TEST(ActivityLog, RecentFiltersByScopeAndExclusionAndMapsSessionIds) {
  TempDir dir;
  auto log = ActivityLog::open(dir.path() / "activity.json");
  // session.status entries carry no scope of their own, so recent keeps them unless their CLI id
  // is excluded.
  ASSERT_TRUE(log->append(status("mine")).has_value());
  ASSERT_TRUE(log->append(status("elsewhere")).has_value());
  ASSERT_TRUE(log->append(status("unknown")).has_value());
  ASSERT_TRUE(log->append(favorite(kScope, "local_a")).has_value());
  ASSERT_TRUE(log->append(favorite(kOtherScope, "local_b")).has_value());
  // The scope with its first eight characters turned upper case; its favorite is dropped, so scope
  // matching is case-sensitive.
  std::string upper = kScope;
  upper[0] = 'A';
  upper.replace(1, 7, "AAAAAAA");
  ASSERT_TRUE(log->append(favorite(upper, "local_c")).has_value());

  // Expected, newest first: kScope's one favorite, then "unknown" with no mapping (session id
  // none), then "mine" mapped to local_mine. The favorites of other scopes and the excluded
  // "elsewhere" are left out.
  const auto recent =
      log->recent(kScope, {{"mine", "local_mine"}, {"elsewhere", "local_e"}}, {"elsewhere"});
  ASSERT_EQ(kinds(recent),
            (std::vector<std::string>{"favorite.changed", "session.status", "session.status"}));
  EXPECT_EQ(std::get<contract::ActivityEntryFavoriteChanged>(recent[0]).session_id, "local_a");
  EXPECT_EQ(std::get<contract::ActivityEntrySessionStatus>(recent[1]).session_id, std::nullopt);
  EXPECT_EQ(std::get<contract::ActivityEntrySessionStatus>(recent[2]).session_id, "local_mine");
}

TEST(ActivityLog, RecentFollowsFilePositionNotTime) {
  TempDir dir;
  auto log = ActivityLog::open(dir.path() / "activity.json");
  // Appended later but stamped earlier: recent still returns "early" first.
  ASSERT_TRUE(log->append(status("late", "2024-05-02T00:00:00.000Z")).has_value());
  ASSERT_TRUE(log->append(status("early", "2024-05-01T00:00:00.000Z")).has_value());
  const auto recent = log->recent(kScope, {{"late", "L"}, {"early", "E"}}, {});
  EXPECT_EQ(std::get<contract::ActivityEntrySessionStatus>(recent[0]).session_id, "E");
  EXPECT_EQ(std::get<contract::ActivityEntrySessionStatus>(recent[1]).session_id, "L");
}

TEST(ActivityLog, KeepsTheNewest500AndTrimsAHandEditedExcessAtOnce) {
  TempDir dir;
  const auto path = dir.path() / "activity.json";
  // 600 entries written by hand, more than the 500 kept; open keeps all of them, and only the next
  // append trims.
  std::string text = "{\"v\": 1, \"entries\": [";
  for (int i = 0; i < 600; ++i) {
    if (i > 0) text += ",";
    text += R"({"kind": "session.status", "cliSessionId": "c)" + std::to_string(i) +
            R"(", "status": "idle", "id": ")" + json::Uuid::random_v4().to_string() +
            R"(", "at": "2024-05-01T10:00:00.000Z"})";
  }
  text += "]}";
  dir.write("activity.json", text);
  auto log = ActivityLog::open(path);
  ASSERT_TRUE(log.has_value()) << log.error().message;
  EXPECT_EQ(log->recent(kScope, {}, {}).size(), 600u);
  ASSERT_TRUE(log->append(status("new")).has_value());
  auto reopened = ActivityLog::open(path);
  // 600 + 1 = 601 entries, keeping the newest 500, drops c0 through c100. Mapping C100 as well
  // shows that the boundary lies exactly between c100 and c101.
  const auto recent =
      reopened->recent(kScope, {{"new", "N"}, {"c100", "C100"}, {"c101", "C101"}}, {});
  ASSERT_EQ(recent.size(), 500u);
  EXPECT_EQ(std::get<contract::ActivityEntrySessionStatus>(recent.front()).session_id, "N");
  // c0 to c100 (101 entries) are gone; c101 is now the oldest.
  EXPECT_EQ(std::get<contract::ActivityEntrySessionStatus>(recent.back()).session_id, "C101");
}

TEST(ActivityLog, AFailedAppendChangesNothing) {
  TempDir dir;
  auto log = ActivityLog::open(dir.path() / "data" / "activity.json");
  // A plain file now stands where the folder must be, so the append cannot create the log file and
  // fails.
  dir.write("data", "a file where the folder belongs");
  ASSERT_FALSE(log->append(status("lost")).has_value());
  // The entry whose write failed is not kept in memory either.
  EXPECT_TRUE(log->recent(kScope, {}, {}).empty());
}

TEST(ActivityLog, HandWrittenEntriesInTheAcceptedForms) {
  TempDir dir;
  // Accepted forms: a time with no fraction, an upper-case UUID without hyphens, a kind given as
  // its index (2 is favorite.changed), an unknown member, a request.started without text or
  // promptId, and a status in map form.
  const auto path = dir.write("activity.json", R"({"v": 1, "entries": [
      {"at": "2024-05-01T10:00:00Z", "id": "AAAAAAAA000040008000000000000001", "kind": 2,
       "scope": "s", "sessionId": "local_x", "favorite": true, "extra": [1]},
      {"kind": "request.started", "cliSessionId": "c", "id": "aaaaaaaa-0000-4000-8000-000000000002",
       "at": "2024-05-01T10:00:00Z"},
      {"kind": "session.status", "cliSessionId": "c", "status": {"running": null},
       "id": "aaaaaaaa-0000-4000-8000-000000000003", "at": "2024-05-01T10:00:00Z"}]})");
  auto log = ActivityLog::open(path);
  ASSERT_TRUE(log.has_value()) << log.error().message;
  const auto recent = log->recent("s", {}, {});
  // recent reads newest first, the reverse of the file's order.
  ASSERT_EQ(kinds(recent),
            (std::vector<std::string>{"session.status", "request.started", "favorite.changed"}));
  const auto& started = std::get<contract::ActivityEntryRequestStarted>(recent[1]);
  EXPECT_EQ(started.text, std::nullopt);
  EXPECT_EQ(started.prompt_id, std::nullopt);
  // This append rewrites the whole file in the written form: kind by name, ids lower case with
  // hyphens, missing text as null, and unknown members dropped.
  ASSERT_TRUE(log->append(status("c")).has_value());
  const std::string written = read_file(path);
  EXPECT_NE(written.find(R"("kind": "favorite.changed")"), std::string::npos);
  EXPECT_NE(written.find(R"("id": "aaaaaaaa-0000-4000-8000-000000000001")"), std::string::npos);
  EXPECT_NE(written.find(R"("text": null,)"), std::string::npos);
  EXPECT_EQ(written.find("extra"), std::string::npos);
}

// One refused entry and the start of its expected message. gtest prints a parameter through
// PrintTo, so a failing case is shown by its message rather than its entry text.
struct BadEntry {
  std::string entry;
  std::string message;
  friend void PrintTo(const BadEntry& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.message);
  }
};

class ActivityRefuses : public ::testing::TestWithParam<BadEntry> {};

// Each entry is wrapped in an otherwise valid document. Opening must fail with "<path>:
// <message>", name a line, and leave the file exactly as it was.
TEST_P(ActivityRefuses, TheFileWithItsMessage) {
  TempDir dir;
  const std::string text = R"({"v": 1, "entries": [)" + GetParam().entry + "]}";
  const auto path = dir.write("activity.json", text);
  auto log = ActivityLog::open(path);
  ASSERT_FALSE(log.has_value());
  EXPECT_TRUE(log.error().message.starts_with(path.string() + ": " + GetParam().message))
      << log.error().message;
  EXPECT_NE(log.error().message.find(" at line "), std::string::npos);
  EXPECT_EQ(read_file(path), text);
}

// Valid id and at members, added to entries whose fault lies elsewhere.
#define ID_AT R"("id": "aaaaaaaa-0000-4000-8000-000000000001", "at": "2024-05-01T10:00:00Z")"

// An integer kind is read as a variant index. 7 is out of range for the four kinds, while -1, null
// and 1.5 are not accepted as an index at all, so each gets its own message. A duplicate of any
// member, kind included, is refused.
INSTANTIATE_TEST_SUITE_P(
    Entries, ActivityRefuses,
    ::testing::Values(
        BadEntry{R"(["session.status"])", "invalid type: sequence, expected struct Stored"},
        BadEntry{R"({"kind": "session.status", "cliSessionId": "c", "status": "idle"})",
                 "missing field `id`"},
        BadEntry{R"({"kind": "session.status", "cliSessionId": "c", "status": "idle",
                    "id": "aaaaaaaa-0000-4000-8000-000000000001"})",
                 "missing field `at`"},
        BadEntry{R"({"cliSessionId": "c", "status": "idle", )" ID_AT "}", "missing field `kind`"},
        BadEntry{R"({"kind": "request.started", "cliSessionId": "c", )" ID_AT
                 R"(, "at": "2024-05-01T11:00:00Z"})",
                 "duplicate field `at`"},
        BadEntry{R"({"kind": "request.started", "cliSessionId": "c", "cliSessionId": "d", )" ID_AT
                 "}",
                 "duplicate field `cliSessionId`"},
        BadEntry{R"({"kind": "request.started", "id": "aaaaaaaa-0000-4000-8000-000000000002",
                    "cliSessionId": "c", )" ID_AT "}",
                 "duplicate field `id`"},
        BadEntry{
            R"({"kind": "request.started", "cliSessionId": "c", "kind": "session.status", )" ID_AT
            "}",
            "duplicate field `kind`"},
        // A missing "id" is reported before anything about the event.
        BadEntry{R"({"kind": "request.started", "kind": 9, "at": "2024-05-01T10:00:00Z"})",
                 "missing field `id`"},
        BadEntry{R"({"kind": "Session.status", "cliSessionId": "c", "status": "idle", )" ID_AT "}",
                 "unknown variant `Session.status`, expected one of `session.status`, "
                 "`request.started`, `favorite.changed`, `comment.deleted`"},
        BadEntry{R"({"kind": 7, )" ID_AT "}",
                 "invalid value: integer `7`, expected variant index 0 <= i < 4"},
        BadEntry{R"({"kind": -1, )" ID_AT "}",
                 "invalid type: integer `-1`, expected variant identifier"},
        BadEntry{R"({"kind": null, )" ID_AT "}", "invalid type: null, expected variant identifier"},
        BadEntry{R"({"kind": 1.5, )" ID_AT "}",
                 "invalid type: floating point `1.5`, expected variant identifier"},
        BadEntry{R"({"kind": "session.status", "status": "idle", )" ID_AT "}",
                 "missing field `cliSessionId`"},
        BadEntry{R"({"kind": "session.status", "cliSessionId": "c", "status": "busy", )" ID_AT "}",
                 "unknown variant `busy`, expected one of `running`, `waiting`, `idle`"},
        BadEntry{R"({"kind": "session.status", "cliSessionId": "c", "status": 1, )" ID_AT "}",
                 "invalid type: integer `1`, expected string or map"},
        BadEntry{R"({"kind": "favorite.changed", "scope": "s", "sessionId": "x",
                    "favorite": "yes", )" ID_AT "}",
                 "invalid type: string \"yes\", expected a boolean"},
        BadEntry{
            R"({"kind": "comment.deleted", "scope": "s", "body": "b", "target": {"kind": "x"}, )" ID_AT
            "}",
            "unknown variant `x`, expected `session` or `artifact`"},
        BadEntry{R"({"kind": "request.started", "cliSessionId": 5, )" ID_AT "}",
                 "invalid type: integer `5`, expected a string"},
        BadEntry{
            R"({"kind": "request.started", "cliSessionId": "c", "id": "xyz", "at": "2024-05-01T10:00:00Z"})",
            "UUID parsing failed: invalid character: found `x` at 1"},
        BadEntry{
            R"({"kind": "request.started", "cliSessionId": "c", "id": 1, "at": "2024-05-01T10:00:00Z"})",
            "invalid type: integer `1`, expected a formatted UUID string"},
        BadEntry{
            R"({"kind": "request.started", "cliSessionId": "c", "id": "aaaaaaaa-0000-4000-8000-000000000001", "at": "now"})",
            "doesn't match pattern \""}));

TEST(ActivityLog, TheEntriesMemberItselfIsRequiredOnceAndAList) {
  // The top-level entries member must appear exactly once and be an array.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"v": 1})", "missing field `entries`"},
      {R"({"v": 1, "entries": [], "entries": []})", "duplicate field `entries`"},
      {R"({"v": 1, "entries": {}})", "invalid type: map, expected a sequence"},
      {R"({"v": 1, "entries": null})", "invalid type: null, expected a sequence"},
  };
  for (const auto& [text, message] : cases) {
    TempDir dir;
    const auto path = dir.write("activity.json", text);
    auto log = ActivityLog::open(path);
    ASSERT_FALSE(log.has_value()) << text;
    // The message must run on to " at line " directly, with nothing between.
    EXPECT_TRUE(log.error().message.starts_with(path.string() + ": " + message + " at line "))
        << log.error().message;
    // A refused file is never rewritten.
    EXPECT_EQ(read_file(path), text);
  }
}

// Entries appended from many threads at once, waiting or not, all reach the
// file (one writer gathers them in batches), each thread's in the order it
// appended them; every waiting appender is told only once its entry is written.
TEST(ActivityLog, ConcurrentAppendsLoseNothingAndKeepTheirOrder) {
  TempDir dir;
  const auto path = dir.path() / "activity.json";
  constexpr int kThreads = 8;
  constexpr int kEach = 40;
  {
    auto log = ActivityLog::open(path);
    ASSERT_TRUE(log.has_value());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int n = 0; n < kEach; ++n) {
          const std::string cli = "t" + std::to_string(t) + "-" + std::to_string(n);
          // Even threads use append_then, whose callback checks that the write succeeded. Odd
          // threads use append, which returns only after writing.
          if (t % 2 == 0) {
            log->append_then(status(cli), [](auto written) { EXPECT_TRUE(written.has_value()); });
          } else {
            ASSERT_TRUE(log->append(status(cli)).has_value());
            // Written when told: the file already holds it.
            EXPECT_NE(read_file(path).find('"' + cli + '"'), std::string::npos);
          }
        }
      });
    }
    for (auto& thread : threads)
      thread.join();
  }  // the log writes what is still queued before it goes

  // 8 threads × 40 entries: all 320 must be read back.
  auto reopened = ActivityLog::open(path);
  ASSERT_TRUE(reopened.has_value());
  const auto entries = reopened->recent(kScope, {}, {});
  ASSERT_EQ(entries.size(), std::size_t{kThreads * kEach});
  const std::string file = read_file(path);
  for (int t = 0; t < kThreads; ++t) {
    std::size_t last = 0;
    for (int n = 0; n < kEach; ++n) {
      // The quotes keep "t1-1" from matching inside "t1-10".
      const std::string cli = "\"t" + std::to_string(t) + "-" + std::to_string(n) + "\"";
      const std::size_t found = file.find(cli);
      ASSERT_NE(found, std::string::npos) << cli;
      // Each thread's entries must appear in the order it appended them. `last` starts at 0, and
      // the file opens with "{", so the first find is always later.
      EXPECT_GT(found, last) << cli;
      last = found;
    }
  }
}

// Two threads stamp their entries and then queue them, the later stamp
// first: the log's order is the queue's, and its times never go back.
TEST(ActivityLog, AnEntryStampedBeforeTheOneQueuedAheadOfItTakesItsTime) {
  TempDir dir;
  const auto path = dir.path() / "activity.json";
  {
    auto log = ActivityLog::open(path);
    ASSERT_TRUE(log.has_value());
    // The three appends come from one thread, in the order .002, .001, .003.
    ASSERT_TRUE(log->append(status("later", "2024-05-01T10:00:00.002Z")).has_value());
    ASSERT_TRUE(log->append(status("earlier", "2024-05-01T10:00:00.001Z")).has_value());
    ASSERT_TRUE(log->append(status("after", "2024-05-01T10:00:00.003Z")).has_value());
  }
  const std::string file = read_file(path);
  const auto later = file.find("\"later\"");
  const auto earlier = file.find("\"earlier\"");
  ASSERT_LT(later, earlier);
  // The .001 stamp was raised to the .002 of the entry queued ahead of it, so it never reaches the
  // file.
  EXPECT_EQ(file.find("10:00:00.001Z"), std::string::npos) << file;
  EXPECT_NE(file.find("10:00:00.003Z"), std::string::npos) << file;
  // In the file's order: .002, .002 (the earlier stamp raised), .003.
  const auto first = file.find("10:00:00.002Z");
  // The search starts after the first .002 to find the raised stamp.
  const auto second = file.find("10:00:00.002Z", first + 1);
  ASSERT_NE(second, std::string::npos) << file;
  EXPECT_LT(second, file.find("10:00:00.003Z"));
}

}  // namespace
}  // namespace quillow_server::activity
