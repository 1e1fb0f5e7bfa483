// The routes that read transcripts: a session's conversation, the message
// search, a sent comment's reply, and the look-up behind show and pin.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "routes/in_claude.hpp"
#include "routes/route_testing.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quillow_testing;
using namespace quillow_testing::routes;

constexpr std::string_view kSentComment = "5e5e5e5e-0000-4000-8000-000000000001";
constexpr std::string_view kUnsentComment = "5e5e5e5e-0000-4000-8000-000000000002";
constexpr std::string_view kArtifactComment = "5e5e5e5e-0000-4000-8000-000000000003";
constexpr std::string_view kNoTranscriptComment = "5e5e5e5e-0000-4000-8000-000000000004";

// Pads the minute to two digits: at(5) gives minute "05", while at(30) is left as "30".
std::string at(int minute) {
  return "2026-01-01T10:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) +
         ":00.000Z";
}

// Twelve prompts, each answered: "p1", "r1", ... "p12", "r12".
std::vector<std::string> twelve_turns() {
  // Chains the turns: each prompt's parent is the previous reply, and the first has none. Every
  // prompt mentions "Alphabet soup" for the search test; no reply does.
  std::vector<std::string> lines;
  std::optional<std::string> parent;
  for (int i = 1; i <= 12; ++i) {
    const std::string p = "p" + std::to_string(i);
    const std::string r = "r" + std::to_string(i);
    lines.push_back(prompt_line(p, parent, "question " + std::to_string(i) + " about Alphabet soup",
                                at(i), "prompt-" + std::to_string(i)));
    // Each reply carries its own message id, `msg_1` up to `msg_12`.
    lines.push_back(
        reply_line(r, p, "answer " + std::to_string(i), at(i), "msg_" + std::to_string(i)));
    parent = r;
  }
  return lines;
}

std::string comment_json(std::string_view id, std::string_view target, std::string_view body) {
  return R"({"body":")" + std::string(body) + R"(","createdAt":")" + at(0) + R"(","id":")" +
         std::string(id) + R"(","target":)" + std::string(target) + "}";
}

std::string session_target(std::string_view session) {
  return R"({"kind":"session","id":")" + std::string(session) + R"("})";
}

void prepare(const ServerFolders& folders) {
  write_transcript(folders, fixture::kScratchCli, twelve_turns());
  // The parser session writes to its "lastAssistantCliSessionId" transcript.
  write_transcript(folders, fixture::kParserCli,
                   {prompt_line("old", std::nullopt, "Please ship it", at(1))});
  // Replies a2 and a4 share message id `msg_a` with a2 and a3 between them; this is the transcript
  // the sent comment's reply is read from.
  write_transcript(folders, fixture::kParserAssistantCli,
                   {prompt_line("a1", std::nullopt, "Please ship it", at(30), "pa"),
                    reply_line("a2", "a1", "Shipped.", at(31), "msg_a"),
                    reply_line("a3", "a2", "All green.", at(32), "msg_b"),
                    reply_line("a4", "a3", "Done.", at(33), "msg_a")});
  // Another org's transcript also mentions alphabet, so the search test can check that scopes stay
  // apart.
  write_transcript(folders, fixture::kOtherOrgCli,
                   {prompt_line("o1", std::nullopt, "alphabet elsewhere", at(5))});

  const auto scope = folders.data() / fixture::kAccount1 / fixture::kOrg1;
  // Four comments: one sent, one never sent, one on an artifact, and one on a session with no
  // transcript.
  write_file(
      scope / "comments.json",
      R"({"v":1,"comments":[)" +
          comment_json(kSentComment, session_target(fixture::kParser), "Please ship it") + "," +
          comment_json(kUnsentComment, session_target(fixture::kParser), "later") + "," +
          comment_json(kArtifactComment,
                       R"({"kind":"artifact","url":"https://claude.ai/artifact/x"})", "a") +
          "," + comment_json(kNoTranscriptComment, session_target(fixture::kUntitled), "b") + "]}");
  // Only the sent comment and the no-transcript comment are recorded as sent, both at minute 20.
  write_file(scope / "sent-comments.json",
             R"({"v":1,"messages":[{"commentId":")" + std::string(kSentComment) +
                 R"(","sentAt":")" + at(20) + R"("},{"commentId":")" +
                 std::string(kNoTranscriptComment) + R"(","sentAt":")" + at(20) + R"("}]})");
}

class TranscriptRoutes : public testing::Test {
 protected:
  RouteServer server{prepare};

  // Appends the query text as given, so callers include its leading question mark.
  HttpAnswer conversation(std::string_view session, std::string_view query = "") {
    return server.get("/api/sessions/" + std::string(session) + "/conversation" +
                      std::string(query));
  }
};

// The newest page holds prompts p3 to p12, ten in all. `earlier` is r2, the reply just before the
// oldest prompt shown, and it serves as the next cursor.
TEST_F(TranscriptRoutes, ConversationPagesGoBackTenPromptsAtATime) {
  const auto newest = conversation(fixture::kScratch);
  ASSERT_EQ(newest.status, 200u) << newest.body;
  EXPECT_EQ(member(newest.body, "earlier"), "r2");
  EXPECT_NE(newest.body.find(R"("id":"p3")"), std::string::npos);
  EXPECT_EQ(newest.body.find(R"("id":"p2")"), std::string::npos);
  EXPECT_NE(newest.body.find(R"("id":"p12")"), std::string::npos);

  // Going back from r2 leaves only p1 and p2. `earlier` is then null, and the chapter uc-1 does
  // not appear because it belongs to the first page only.
  const auto older = conversation(fixture::kScratch, "?before=r2");
  ASSERT_EQ(older.status, 200u);
  EXPECT_NE(older.body.find(R"("earlier":null)"), std::string::npos) << older.body;
  EXPECT_NE(older.body.find(R"("id":"p1")"), std::string::npos);
  EXPECT_EQ(older.body.find(R"("id":"p3")"), std::string::npos);
  EXPECT_EQ(older.body.find("uc-1"), std::string::npos);

  // The parser session reads the transcript its last assistant wrote, and
  // its first page carries the chapter the user made in Claude Desktop.
  const auto parser = conversation(fixture::kParser);
  EXPECT_NE(parser.body.find(R"("id":"a1")"), std::string::npos) << parser.body;
  // The older transcript of the parser session, the one holding "old", is not the one read.
  EXPECT_EQ(parser.body.find(R"("id":"old")"), std::string::npos);
  EXPECT_NE(parser.body.find(R"("id":"uc-1")"), std::string::npos);
}

TEST_F(TranscriptRoutes, ConversationRefusals) {
  struct Refusal {
    std::string session;
    std::string query;
    unsigned status;
  };
  // Refused cases: a missing transcript, a session that is not Claude Code, an unknown well-formed
  // id, and a malformed id. A query key other than `before` is refused too, as is a cursor of 257
  // characters.
  for (const auto& r : std::vector<Refusal>{
           {std::string(fixture::kUntitled), "", 404},  // no transcript file
           {std::string(fixture::kWeb), "", 404},       // no Claude Code session
           {"local_99999999-9999-4999-8999-999999999999", "", 404},
           {"local_nope", "", 400},
           {std::string(fixture::kScratch), "?after=r2", 400},
           {std::string(fixture::kScratch), "?before=" + std::string(257, 'x'), 400},
       }) {
    EXPECT_EQ(conversation(r.session, r.query).status, r.status) << r.session << r.query;
  }
  // 256 characters is the longest cursor accepted, the boundary just under the refused 257.
  EXPECT_EQ(conversation(fixture::kScratch, "?before=" + std::string(256, 'x')).status, 200u);
}

TEST_F(TranscriptRoutes, SearchFindsTheScopesProse) {
  // `replace` turns the scope query's leading `?` into `&` so it can follow `q`. The words match
  // case-insensitively and out of order: "SOUP alpha" finds "Alphabet soup".
  const auto found =
      server.get("/api/search/messages?q=SOUP%20alpha" + scope1_query().replace(0, 1, "&"));
  ASSERT_EQ(found.status, 200u) << found.body;
  EXPECT_NE(found.body.find(R"("sessionId":")" + std::string(fixture::kScratch)),
            std::string::npos);
  EXPECT_NE(found.body.find(R"("more":false)"), std::string::npos);
  EXPECT_EQ(found.body.find("elsewhere"), std::string::npos);
  // The first hit is p12, so the newest prompt comes first.
  EXPECT_EQ(found.body.find("\"messageId\":\"p12\""), found.body.find("\"messageId\""));

  const auto other =
      server.get("/api/search/messages?q=alphabet" + scope2_query().replace(0, 1, "&"));
  EXPECT_NE(other.body.find(std::string(fixture::kOtherOrg)), std::string::npos) << other.body;
  // A query of blanks only answers with no hits at once, even without a scope.
  EXPECT_EQ(server.get("/api/search/messages?q=%20%20").body, R"({"hits":[],"more":false})");
  // A query of 201 characters is refused.
  EXPECT_EQ(server.get("/api/search/messages?q=" + std::string(201, 'a')).status, 400u);
  EXPECT_EQ(server.get("/api/search/messages").status, 400u);
}

TEST_F(TranscriptRoutes, ReplyOfASentComment) {
  const auto reply = [&](std::string_view id) {
    return server.get("/api/comments/" + std::string(id) + "/reply" + scope1_query());
  };
  const auto answered = reply(kSentComment);
  ASSERT_EQ(answered.status, 200u) << answered.body;
  // The answer starts with `latest` set to true and holds the assistant text "Shipped." from the
  // parser's assistant transcript.
  EXPECT_TRUE(answered.body.starts_with(R"({"latest":true,"message":{)")) << answered.body;
  EXPECT_NE(answered.body.find("Shipped."), std::string::npos);
  EXPECT_EQ(reply(kUnsentComment).status, 404u);
  EXPECT_EQ(reply(kNoTranscriptComment).status, 404u);
  EXPECT_EQ(reply("5e5e5e5e-0000-4000-8000-0000000000ff").status, 404u);
  // An artifact comment is refused as a bad request rather than not found, with a fixed message.
  const auto artifact = reply(kArtifactComment);
  EXPECT_EQ(artifact.status, 400u);
  EXPECT_EQ(artifact.body, R"({"error":"only a comment on a session can be sent to it"})");
  EXPECT_EQ(
      server.get("/api/comments/" + std::string(kSentComment) + "/reply" + scope2_query()).status,
      404u);
}

TEST(ReplyIds, ReadTheTurnOfTheMessage) {
  TempDir dir;
  // The turn runs from u1 to u2: replies a1, a2 and a3 with a side-chain entry and a broken line
  // mixed in, then u2 starts the next turn.
  const auto path = dir.write(
      "t.jsonl",
      prompt_line("u1", std::nullopt, "go", at(1), "pa") + "\n" +
          reply_line("a1", "u1", "one", at(2), "msg_a") + "\n" +
          // A side chain inside the turn is passed over.
          R"({"parentUuid":"a1","isSidechain":true,"type":"assistant","timestamp":")" + at(2) +
          R"(","message":{"id":"msg_side","role":"assistant","content":[]},"uuid":"s1"})" + "\n" +
          "not json\n" + reply_line("a2", "a1", "two", at(3), "msg_b") + "\n" +
          reply_line("a3", "a2", "three", at(3), "msg_a") + "\n" +
          prompt_line("u2", "a3", "next", at(4), "pb") + "\n" +
          reply_line("a4", "u2", "four", at(5), "msg_c") + "\n");
  using quillow_server::api::routes::reply_ids;
  using Ids = std::vector<std::string>;
  // Reading starts at the given message and runs to the end of its turn, with each id kept once:
  // a1, a2, a3 give `msg_a`, `msg_b`, and the second `msg_a` is dropped.
  EXPECT_EQ(reply_ids(path, "a1"), (Ids{"msg_a", "msg_b"}));
  EXPECT_EQ(reply_ids(path, "a2"), (Ids{"msg_b", "msg_a"}));
  // For a prompt the result is the prompt's own id.
  EXPECT_EQ(reply_ids(path, "u1"), (Ids{"u1"}));
  EXPECT_EQ(reply_ids(path, "a4"), (Ids{"msg_c"}));
  // A side-chain message gives an empty list, and so does an id that is not in the file; a missing
  // file gives no value at all.
  EXPECT_EQ(reply_ids(path, "s1"), Ids{});
  EXPECT_EQ(reply_ids(path, "missing"), Ids{});
  EXPECT_FALSE(reply_ids(dir.path() / "absent.jsonl", "a1").has_value());
  // A FIFO under a transcript's name is refused at once, never waited on.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.jsonl").c_str(), 0600), 0);
  EXPECT_FALSE(reply_ids(dir.path() / "fifo.jsonl", "a1").has_value());
}

}  // namespace
