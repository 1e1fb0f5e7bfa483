// Sending a comment, showing and pinning a reply, against the scripted Claude
// Desktop: the routes over real HTTP, the automation on its own thread.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_state/state.hpp"
#include "routes/route_testing.hpp"
#include "routes/table.hpp"
#include "serve/serve_app.hpp"
#include "testing/claude_desktop_model/model.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quillow_testing;
using namespace quillow_testing::routes;
namespace server_ns = quillow_server;

// The comment that sends: SetUp stores it with the id files.put gave its one file.
constexpr std::string_view kComment = "5e5e5e5e-0000-4000-8000-000000000001";
// This comment names kLostId, under which SetUp stores no file, so sending it is refused.
constexpr std::string_view kLostFileComment = "5e5e5e5e-0000-4000-8000-000000000002";
constexpr std::string_view kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg"
    "==";
constexpr std::string_view kLostId =
    "1111111111111111111111111111111111111111111111111111111111111111";

// One session with a transcript, a scripted desktop model with matching replies, two stored
// comments and a running server, plus a change receiver.
class SendRoutes : public testing::Test {
 protected:
  void SetUp() override {
    // The replies a1 and a2 carry message ids msg_a and msg_b, the same as the model's replies, so
    // acting on a1 reaches msg_a in the model.
    write_transcript(folders, fixture::kParserAssistantCli,
                     {prompt_line("u1", std::nullopt, "go", "2026-01-01T10:00:00.000Z", "pa"),
                      reply_line("a1", "u1", "one", "2026-01-01T10:00:01.000Z", "msg_a"),
                      reply_line("a2", "a1", "two", "2026-01-01T10:00:02.000Z", "msg_b")});
    model.add_session(ModelSession{
        .id = std::string(fixture::kParser),
        .replies = {ModelReply{.message_id = "msg_a"}, ModelReply{.message_id = "msg_b"}}});
    app = make_test_app(pools, folders, model.desktop());
    const auto stored = app->files.put(server_ns::contract::NewFile{
        .data = *server_ns::contract::NewFileData::try_from("data:image/png;base64," +
                                                            std::string(kPngBase64)),
        .name = *server_ns::contract::FileName::try_from("shot.png")});
    // Stops SetUp before stored-> below is used on an empty result.
    ASSERT_TRUE(stored.has_value());
    // Both comments point at the kParser session, the one the model holds.
    const std::string target =
        R"("target":{"kind":"session","id":")" + std::string(fixture::kParser) + R"("})";
    // The comments are written straight to the scope's store file, so one can name a file that was
    // never stored.
    write_file(
        folders.data() / fixture::kAccount1 / fixture::kOrg1 / "comments.json",
        R"({"v":1,"comments":[{"body":"Please look","createdAt":"2026-01-01T09:00:00.000Z","files":[{"id":")" +
            stored->id.text() + R"(","name":"shot.png"}],"id":")" + std::string(kComment) +
            R"(",)" + target +
            R"(},{"body":"Gone","createdAt":"2026-01-01T09:00:00.000Z","files":[{"id":")" +
            std::string(kLostId) + R"(","name":"lost.png"}],"id":")" +
            std::string(kLostFileComment) + R"(",)" + target + "}]}");
    server = std::make_unique<TestServer>(server_ns::api::router(app));
    // Subscribed after all setup writes, so drain sees only changes the tests cause.
    receiver.emplace(app->changes.subscribe());
  }

  HttpAnswer call(Verb verb, const std::string& target, const std::string& body = {}) {
    std::vector<std::pair<std::string, std::string>> headers;
    // Content-Type is sent only with a body; the empty pin body below relies on this to get 415.
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    return http_request(server->port(), verb, target, body, headers);
  }
  std::string send(std::string_view comment) const {
    // The scope query picks kAccount1/kOrg1, the folder holding comments.json.
    return "/api/comments/" + std::string(comment) + "/send" + scope1_query();
  }
  std::string message(std::string_view id, std::string_view action) const {
    return "/api/sessions/" + std::string(fixture::kParser) + "/messages/" + std::string(id) + "/" +
           std::string(action);
  }

  ServerFolders folders;
  ClaudeDesktopModel model;
  server_ns::api::Pools pools;
  server_ns::api::state::AppHandle app;
  std::unique_ptr<TestServer> server;
  std::optional<server_ns::changes::Receiver> receiver;
};

// Sending types the comment each time, yet sent-comments.json records it once.
TEST_F(SendRoutes, SendTypesTheCommentAndRecordsItOnce) {
  const auto first = call(Verb::put, send(kComment));
  ASSERT_EQ(first.status, 201u) << first.body;
  EXPECT_EQ(member(first.body, "commentId"), kComment);
  ASSERT_EQ(model.submitted().size(), 1u);
  EXPECT_EQ(model.submitted()[0].session, fixture::kParser);
  EXPECT_EQ(model.submitted()[0].text, "Please look");
  EXPECT_EQ(model.submitted()[0].files.size(), 1u);
  // The first send causes exactly one change notice.
  EXPECT_EQ(drain(*receiver), std::vector<std::string>{"changed"});

  EXPECT_EQ(call(Verb::put, send(kComment)).status, 201u);
  EXPECT_EQ(model.submitted().size(), 2u);
  const std::string sent =
      read_file(folders.data() / fixture::kAccount1 / fixture::kOrg1 / "sent-comments.json");
  // The id is searched for again from one past its first place; a second hit would mean a
  // duplicate record.
  const auto at = sent.find(kComment);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(sent.find(kComment, at + 1), std::string::npos) << sent;
}

// Three refusals, each 409: a comment with a lost file, and sending or showing without access.
// None types, announces or records anything.
TEST_F(SendRoutes, NothingIsTypedOrRecordedWhenSendingCannotBeDone) {
  const auto lost = call(Verb::put, send(kLostFileComment));
  EXPECT_EQ(lost.status, 409u);
  EXPECT_EQ(lost.body, R"({"error":"lost.png is no longer kept, so nothing was sent."})");

  // The model's world now denies access to type and act.
  model.world().set_trusted(false);
  const auto untrusted = call(Verb::put, send(kComment));
  EXPECT_EQ(untrusted.status, 409u);
  const std::string text = member(untrusted.body, "error");
  // Only this part of the message is checked, from its first space on.
  EXPECT_NE(text.find(" needs Accessibility access to type into Claude Desktop: turn it on in "
                      "System Settings → Privacy & Security → Accessibility, then send again."),
            std::string::npos)
      << text;
  const auto show = call(Verb::put, message("a1", "show"));
  EXPECT_EQ(show.status, 409u);
  // Showing fails on the same missing access, with a message ending in "try again".
  EXPECT_TRUE(member(show.body, "error")
                  .ends_with("act in Claude Desktop: turn it on in System "
                             "Settings → Privacy & Security → Accessibility, "
                             "then try again."))
      << show.body;

  EXPECT_TRUE(model.submitted().empty());
  EXPECT_TRUE(drain(*receiver).empty());
  EXPECT_FALSE(std::filesystem::exists(folders.data() / fixture::kAccount1 / fixture::kOrg1 /
                                       "sent-comments.json"));
}

// Showing scrolls the model to the reply; pinning twice leaves it pinned and is answered 204 both
// times.
TEST_F(SendRoutes, ShowAndPinReachTheReplyOfTheTurn) {
  EXPECT_EQ(call(Verb::put, message("a1", "show")).status, 204u);
  EXPECT_FALSE(model.scrolled_to().empty());
  EXPECT_EQ(call(Verb::put, message("a1", "pin"), R"({"pinned":true})").status, 204u);
  EXPECT_TRUE(model.pinned(std::string(fixture::kParser), "msg_a"));
  EXPECT_EQ(call(Verb::put, message("a1", "pin"), R"({"pinned":true})").status, 204u);
  EXPECT_TRUE(model.pinned(std::string(fixture::kParser), "msg_a"));

  // An unknown message id is 404 and must not scroll the model.
  const auto shown = model.scrolled_to().size();
  EXPECT_EQ(call(Verb::put, message("nowhere", "show")).status, 404u);
  EXPECT_EQ(model.scrolled_to().size(), shown);
  // A pinned value that is not a boolean is 400; a pin with no body, so no Content-Type, is 415.
  EXPECT_EQ(call(Verb::put, message("a1", "pin"), R"({"pinned":1})").status, 400u);
  EXPECT_EQ(call(Verb::put, message("a1", "pin"), "").status, 415u);
  // Neither show nor pin causes a change notice.
  EXPECT_TRUE(drain(*receiver).empty());
}

}  // namespace
