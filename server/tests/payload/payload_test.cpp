// GET /api/sessions: the payload byte for byte, over a Claude Desktop
// fixture, stores written by the stores themselves, transcripts with artifact
// events, the activity log, ticket links and a hook-made status.

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "activity/activity.hpp"
#include "boards/boards.hpp"
#include "comments/comments.hpp"
#include "contract/host.hpp"
#include "contract/record_io.hpp"
#include "desktop_fixture.hpp"
#include "favorites/favorites.hpp"
#include "payload/payload.hpp"
#include "seen/seen.hpp"
#include "serve/serve_app.hpp"
#include "serve/serve_fixture.hpp"
#include "session_messages/session_messages.hpp"
#include "testing/eventually.hpp"

namespace quillow_server::api {
namespace {

namespace fixture = quillow_tools::desktop_fixture;
using quillow_testing::http_get;

// Wraps the text in double quotes without escaping, so it suits only values that hold no quote or
// backslash.
std::string q(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Dereferences the parse result directly, so the text must be a valid timestamp.
contract::Timestamp at(std::string_view text) {
  return *contract::Timestamp::try_from(text);
}

// Artifact URLs in these transcripts and in the expected payload are built on the same host
// constant, so both sides agree.
std::string url(std::string_view path) {
  return "https://" + std::string(contract::claude_web_host) + std::string(path);
}

// A transcript line whose tool result publishes (or deletes) an artifact.
std::string published(std::string_view session, std::string_view when, std::string_view path,
                      int seq, std::string_view title_member) {
  // The caller passes title_member with its leading comma, or an empty string to leave the title
  // out; the trailing newline lets lines be concatenated into a JSONL file.
  return R"({"type":"user","sessionId":)" + q(session) + R"(,"timestamp":)" + q(when) +
         R"(,"toolUseResult":{"url":)" + q(url(path)) + std::string(title_member) + R"(,"seq":)" +
         std::to_string(seq) + "}}\n";
}
// A deletion names the artifact only by URL, with no seq, so it adds no version.
std::string deleted(std::string_view session, std::string_view when, std::string_view path) {
  return R"({"type":"user","sessionId":)" + q(session) + R"(,"timestamp":)" + q(when) +
         R"(,"toolUseResult":{"artifact_delete":{"deleted":true,"url":)" + q(url(path)) + "}}}\n";
}

// Serves both as the scope query parameter and as the scope text inside FavoriteChanged activity
// entries, which the payload filters by scope.
const std::string kScopePath = std::string(fixture::kAccount1) + "/" + std::string(fixture::kOrg1);

class SessionsPayload : public ::testing::Test {
 protected:
  quillow_testing::ServerFolders folders_;
  // Declared after folders_ so that folders_ is constructed first; scope_ is the account/org
  // folder under data that the stores below open.
  std::filesystem::path scope_ = folders_.data() / fixture::kAccount1 / fixture::kOrg1;
};

TEST_F(SessionsPayload, IsWrittenByteForByteWithEveryMemberPresent) {
  ASSERT_TRUE(favorites::Favorites::open(scope_)->set(true, fixture::kWeb).has_value());
  ASSERT_TRUE(seen::Seen::open(scope_)
                  ->mark_seen(std::vector{*contract::SessionId::try_from(fixture::kParser)},
                              at("2025-12-01T00:00:00.000Z"))
                  .has_value());
  auto comments = comments::Comments::open(scope_);
  // The body is stored with outer white space; the expected payload shows "Looks good", as it
  // shows the board "  Plan " as "Plan".
  auto first =
      comments->add(contract::ItemTargetSession{*contract::SessionId::try_from(fixture::kParser)},
                    "  Looks good \n", {}, at("2025-12-06T07:00:00.000Z"));
  ASSERT_TRUE(first.has_value());
  auto second = comments->add(
      contract::ItemTargetArtifact{*contract::ArtifactUrl::try_from(url("/artifact/lonely"))},
      "Why deleted?", {}, at("2025-12-06T08:00:00.000Z"));
  ASSERT_TRUE(second.has_value());
  // The sent-message record refers to the first comment by id and appears under sessionMessages
  // with its own time.
  ASSERT_TRUE(session_messages::SessionMessages::open(scope_)
                  ->record(first->id, at("2025-12-06T07:30:00.000Z"))
                  .has_value());
  auto boards = boards::Boards::open(scope_);
  auto plan = boards->create("  Plan ", at("2025-12-05T00:00:00.000Z"));
  auto ideas = boards->create("Ideas", at("2025-12-05T01:00:00.000Z"));
  ASSERT_TRUE(plan.has_value() && ideas.has_value());

  // The activity log lives at the data root, outside any scope folder, so entries of every scope
  // share it and the payload must filter them.
  auto activity = activity::ActivityLog::open(folders_.data() / "activity.json");
  // Fixed ids ending in a to e make each entry recognizable in the expected text.
  const auto entry = [](activity::Happened happened, std::string_view id, std::string_view when) {
    return activity::Stored{std::move(happened), *json::Uuid::parse(id), at(when)};
  };
  using H = activity::Happened;
  const std::string other_scope =
      std::string(fixture::kAccount1) + "/" + std::string(fixture::kOrg2);
  for (auto stored : {
           // The entry names the CLI session, while the payload shows the Desktop session id of
           // the parser, so CLI ids are mapped to the sessions they belong to.
           entry(H{H::SessionStatus{std::string(fixture::kParserCli),
                                    contract::ActivityEntryStatus::idle}},
                 "00000000-0000-4000-8000-00000000000a", "2025-12-06T06:00:00.000Z"),
           entry(H{H::RequestStarted{std::string(fixture::kOtherOrgCli), "elsewhere", {}}},
                 "00000000-0000-4000-8000-00000000000b", "2025-12-06T06:01:00.000Z"),
           entry(H{H::RequestStarted{"cli-nobody", std::nullopt, "p-1"}},
                 "00000000-0000-4000-8000-00000000000c", "2025-12-06T06:02:00.000Z"),
           entry(H{H::FavoriteChanged{kScopePath, std::string(fixture::kWeb), true}},
                 "00000000-0000-4000-8000-00000000000d", "2025-12-06T06:03:00.000Z"),
           entry(H{H::FavoriteChanged{other_scope, std::string(fixture::kOtherOrg), true}},
                 "00000000-0000-4000-8000-00000000000e", "2025-12-06T06:04:00.000Z"),
       }) {
    ASSERT_TRUE(activity->append(std::move(stored)).has_value());
  }
  // The ticket links are copied into the payload exactly as written here.
  folders_.root().write(
      "data/settings.json",
      R"({"v":1,"ticketLinks":[{"label":"Jira","url":"https://jira.example.com/browse/"}]})");

  // The third line carries another session's id, so artifact events are attributed by each line's
  // sessionId rather than by the file they are in; parser-notes gets versions 1 and 2 from seq.
  folders_.root().write(
      "projects/-home-u-src-parser/" + std::string(fixture::kParserCli) + ".jsonl",
      published(fixture::kParserCli, "2025-12-06T05:40:00.000Z", "/artifact/parser-notes", 1,
                R"(,"title":"Notes v1")") +
          published(fixture::kParserCli, "2025-12-06T05:45:00.000Z", "/artifact/parser-notes", 2,
                    "") +
          published(fixture::kOtherOrgCli, "2025-12-06T05:50:00.000Z", "/artifact/elsewhere", 1,
                    R"(,"title":"Elsewhere")"));
  // The artifact is published at 05:30 and deleted at 05:35; the payload shows it deleted, with
  // updatedAt still at 05:30, the time of its last version.
  folders_.root().write("projects/-tmp/cli-nobody.jsonl",
                        published("cli-nobody", "2025-12-06T05:30:00.000Z", "/artifact/lonely", 1,
                                  R"(,"title":"Lonely")") +
                            deleted("cli-nobody", "2025-12-06T05:35:00.000Z", "/artifact/lonely"));

  quillow_testing::RunningServer server(folders_.config());
  const std::string target = "/api/sessions?scope=" + kScopePath;
  // The first read of every transcript ends: the progress becomes null.
  std::string body;
  // Transcripts are read in the background after start-up, so the test polls; transcriptReading is
  // the last member of the payload, which makes ends_with enough to see that it became null.
  ASSERT_TRUE(quillow_testing::eventually([&] {
    body = http_get(server.port(), target).body;
    return body.ends_with(R"("transcriptReading":null})");
  })) << body;
  // The hook names the assistant's CLI session; after it, the parser session's status reads
  // "waiting" and a fresh session.status entry joins the activity.
  auto status = quillow_testing::http_post_json(server.port(), "/api/hook",
                                                R"({"session_id":")" +
                                                    std::string(fixture::kParserAssistantCli) +
                                                    R"(","hook_event_name":"Notification"})");
  ASSERT_EQ(status.status, 204u);

  auto answer = http_get(server.port(), target);
  ASSERT_EQ(answer.status, 200u);
  EXPECT_EQ(answer.headers["Content-Type"], "application/json; charset=utf-8");
  // The hook's own entry has a fresh id and time.
  const std::regex fresh(
      R"(\{"kind":"session.status","at":"[0-9T:.Z-]{24}","id":"[0-9a-f-]{36}","sessionId":"local_11111111-1111-4111-8111-111111111111","status":"waiting"\},)");
  ASSERT_TRUE(std::regex_search(answer.body, fresh)) << answer.body;
  const std::string actual = std::regex_replace(answer.body, fresh, "");

  const std::string parser(fixture::kParser), scratch(fixture::kScratch), web(fixture::kWeb);
  // Members appear in alphabetical order at every level, except that activity entries start with
  // "kind"; the comparison is byte for byte, so any change of order or spacing fails it.
  const std::string expected =
      // Newest first; the request of another scope's session and the other
      // scope's favorite are left out; an unnamed session's entry has none.
      R"({"activity":[)"
      R"({"kind":"favorite.changed","at":"2025-12-06T06:03:00.000Z","favorite":true,"id":"00000000-0000-4000-8000-00000000000d","sessionId":")" +
      web +
      R"("},)"
      R"({"kind":"request.started","at":"2025-12-06T06:02:00.000Z","id":"00000000-0000-4000-8000-00000000000c","promptId":"p-1","sessionId":null,"text":null},)"
      R"({"kind":"session.status","at":"2025-12-06T06:00:00.000Z","id":"00000000-0000-4000-8000-00000000000a","sessionId":")" +
      parser +
      R"(","status":"idle"}],)"
      // Newest first. Claude Desktop's own listing of the parser notes adds no
      // version (the session already has one) but gives the title; the lonely
      // artifact of a session nobody names shows in every scope, deleted
      // after its last version; the other scope's artifact is left out.
      R"("artifacts":[)"
      R"({"deleted":false,"title":")" +
      url("/code/artifact/plain") + R"(","updatedAt":"2025-12-06T05:46:40.000Z","url":")" +
      url("/code/artifact/plain") +
      R"(","versions":[{"at":"2025-12-06T05:46:40.000Z","sessionId":")" + parser +
      R"(","version":null}]},)"
      R"({"deleted":false,"title":"Parser notes","updatedAt":"2025-12-06T05:45:00.000Z","url":")" +
      url("/artifact/parser-notes") +
      R"(","versions":[{"at":"2025-12-06T05:45:00.000Z","sessionId":")" + parser +
      R"(","version":2},{"at":"2025-12-06T05:40:00.000Z","sessionId":")" + parser +
      R"(","version":1}]},)"
      R"({"deleted":true,"title":"Lonely","updatedAt":"2025-12-06T05:30:00.000Z","url":")" +
      url("/artifact/lonely") +
      R"(","versions":[{"at":"2025-12-06T05:30:00.000Z","sessionId":null,"version":1}]}],)"
      R"("boards":[)"
      R"({"createdAt":"2025-12-05T01:00:00.000Z","id":")" +
      ideas->id.to_string() +
      R"(","name":"Ideas"},)"
      R"({"createdAt":"2025-12-05T00:00:00.000Z","id":")" +
      plan->id.to_string() +
      R"(","name":"Plan"}],)"
      R"("claudeCodeHooks":"off",)"
      R"("comments":[)"
      R"({"body":"Why deleted?","createdAt":"2025-12-06T08:00:00.000Z","id":")" +
      second->id.to_string() + R"(","target":{"kind":"artifact","url":")" +
      url("/artifact/lonely") +
      R"("}},)"
      R"({"body":"Looks good","createdAt":"2025-12-06T07:00:00.000Z","id":")" +
      first->id.to_string() + R"(","target":{"kind":"session","id":")" + parser +
      R"("}}],)"
      R"("environments":[{"folder":"/home/u/src/parser","id":"env-parser","name":"Parser"},{"folder":null,"id":"env-cloud","name":"Cloud"},{"folder":null,"id":"env-empty","name":"Empty"}],)"
      R"("scope":{"accountId":")" +
      std::string(fixture::kAccount1) + R"(","orgId":")" + std::string(fixture::kOrg1) +
      R"("},)"
      R"("scopes":[)"
      R"({"accountId":"a1a1a1a1-0000-4000-8000-000000000001","current":true,"lastActivityAt":"2025-12-06T05:51:40.000Z","orgId":"0f0f0f0f-0000-4000-8000-000000000002","sessions":1},)"
      R"({"accountId":"a1a1a1a1-0000-4000-8000-000000000001","current":true,"lastActivityAt":"2025-12-06T05:50:00.000Z","orgId":"0f0f0f0f-0000-4000-8000-000000000001","sessions":4},)"
      R"({"accountId":"b2b2b2b2-0000-4000-8000-000000000002","current":false,"lastActivityAt":"2025-11-24T16:00:00.000Z","orgId":"0f0f0f0f-0000-4000-8000-000000000003","sessions":1}],)"
      R"("sections":[)"
      R"({"id":"sec-z","name":""},{"id":"sec-0","name":"Zero"},{"id":"sec-b","name":"sec-b"},{"id":"sec-a","name":"Alpha"},{"id":"sessions","name":"Sessions"}],)"
      R"("sessionMessages":[{"commentId":")" +
      first->id.to_string() +
      R"(","sentAt":"2025-12-06T07:30:00.000Z"}],)"
      // The parser session is read (focused after its last activity): its
      // seen time is the later of the stored one and that activity. The other
      // two are unread: no stored time, no "seenAt". The untitled session is
      // not listed. The status comes from the hook, under the assistant's id.
      R"("sessions":[)" +
      R"({"archived":false,"createdAt":"2025-12-06T03:00:00.000Z","environmentId":"env-parser","favorite":false,"folder":"parser","id":")" +
      parser +
      R"(","lastActivityAt":"2025-12-06T05:46:40.000Z","parent":null,"pins":1,"section":"sessions","seenAt":"2025-12-06T05:46:40.000Z","status":"waiting","title":"Fix the parser","unread":false},)"
      R"({"archived":true,"createdAt":null,"environmentId":null,"favorite":false,"folder":"Scratch","id":")" +
      scratch + R"(","lastActivityAt":"2025-12-06T05:48:20.000Z","parent":")" + parser +
      R"(","pins":0,"section":"sec-h","status":"unknown","title":"Scratch idea","unread":true},)"
      R"({"archived":false,"createdAt":null,"environmentId":"env-cloud","favorite":true,"folder":"web","id":")" +
      web + R"(","lastActivityAt":"2025-12-06T05:47:30.000Z","parent":")" + parser +
      R"(","pins":0,"section":"sec-b","status":"unknown","title":"Mine ✓","unread":true})" +
      R"(],)"
      R"("ticketLinks":[{"label":"Jira","url":"https://jira.example.com/browse/"}],)"
      R"("transcriptReading":null})";
  // The expected text holds no hook entry, so this compares only after that entry was removed.
  EXPECT_EQ(actual, expected);
}

// The text the route sends is written without making the artifacts; it is
// the payload's own JSON text for every scope a request can end in, over
// transcripts whose artifacts meet Claude Desktop's listings, repeat times,
// carry texts to escape and times of other lengths.
TEST_F(SessionsPayload, TextIsThePayloadsOwnText) {
  ASSERT_TRUE(favorites::Favorites::open(scope_)->set(true, fixture::kWeb).has_value());
  auto comments = comments::Comments::open(scope_);
  // The quote and newline in this body, and the quote and tab in the title below, must be escaped
  // in the JSON text.
  ASSERT_TRUE(
      comments
          ->add(contract::ItemTargetSession{*contract::SessionId::try_from(fixture::kParser)},
                "Say \"why\"\n", {}, at("2025-12-06T07:00:00.000Z"))
          .has_value());
  ASSERT_TRUE(
      boards::Boards::open(scope_)->create("Plan", at("2025-12-05T00:00:00.000Z")).has_value());
  // Versions 1 and 2 of parser-notes share one time, the plain artifact gains a version at
  // 05:46:40, and the two long versions carry times with nine and one fractional digits.
  folders_.root().write(
      "projects/-home-u-src-parser/" + std::string(fixture::kParserCli) + ".jsonl",
      published(fixture::kParserCli, "2025-12-06T05:40:00.000Z", "/artifact/parser-notes", 1,
                R"(,"title":"Notes \"v1\"\tdraft")") +
          published(fixture::kParserCli, "2025-12-06T05:40:00.000Z", "/artifact/parser-notes", 2,
                    R"(,"title":"Same time")") +
          published(fixture::kParserCli, "2025-12-06T05:46:40.000Z", "/code/artifact/plain", 3,
                    "") +
          published(fixture::kParserCli, "2025-12-06T05:45:00.123456789Z", "/artifact/long", 1,
                    "") +
          published(fixture::kParserCli, "2025-12-06T05:45:00.1Z", "/artifact/long", 2, "") +
          published(fixture::kOtherOrgCli, "2025-12-06T05:50:00.000Z", "/artifact/elsewhere", 1,
                    R"(,"title":"Elsewhere")"));
  // The lonely artifact is deleted and then published again as version 2, so its last event is a
  // publication.
  folders_.root().write(
      "projects/-tmp/cli-nobody.jsonl",
      published("cli-nobody", "2025-12-06T05:30:00.000Z", "/artifact/lonely", 1,
                R"(,"title":"Lonely")") +
          deleted("cli-nobody", "2025-12-06T05:35:00.000Z", "/artifact/lonely") +
          published("cli-nobody", "2025-12-06T05:36:00.000Z", "/artifact/lonely", 2, ""));
  // The app is built without starting a server; read_all reads every transcript at once, so the
  // payload sees all events without polling.
  quillow_server::api::Pools pools;
  auto app = quillow_testing::make_test_app(pools, folders_);
  app->tail->read_all();

  const auto scope = [](std::string_view account, std::string_view org) {
    return contract::Scope{.account_id = *json::Uuid::parse(account),
                           .org_id = *json::Uuid::parse(org)};
  };
  // Two scopes of the first account, one of the second, a pair the listing does not hold, and no
  // scope at all cover every scope a request can end in.
  const std::vector<std::optional<contract::Scope>> requests = {
      scope(fixture::kAccount1, fixture::kOrg1),
      scope(fixture::kAccount1, fixture::kOrg2),
      scope(fixture::kAccount2, fixture::kOrg3),
      scope(fixture::kAccount2, fixture::kOrg1),  // not listed: the fallback scope
      std::nullopt,
  };
  // The directly written text must equal the compact serialization of the built payload byte for
  // byte for each requested scope.
  for (const auto& requested : requests) {
    const auto built = payload::build_payload(*app, requested);
    ASSERT_TRUE(built.has_value());
    const auto text = payload::payload_text(*app, requested);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, contract::to_compact(*built))
        << (requested ? requested->org_id.to_string() : "no scope");
  }
  // The lonely artifact was republished after its deletion.
  const auto text = payload::payload_text(*app, std::nullopt);
  // Republishing after the deletion makes the artifact show as not deleted, keeping the title of
  // its first version.
  EXPECT_NE(text->find(R"("deleted":false,"title":"Lonely")"), std::string::npos) << *text;
}

}  // namespace
}  // namespace quillow_server::api
