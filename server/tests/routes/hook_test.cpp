// The hook endpoint: what each hook post changes, what it announces, and how
// its body is read.

#include <boost/beast/http.hpp>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "claude_desktop/read.hpp"
#include "desktop_fixture.hpp"
#include "routes/hook.hpp"
#include "serve/serve_app.hpp"
#include "serve/serve_fixture.hpp"
#include "testing/eventually.hpp"

namespace quillow_server::api {
namespace {

namespace fixture = quillow_tools::desktop_fixture;
using hook_input::HookInput;
using hook_input::HookSource;
using quillow_testing::drain;

// The scope's activity, newest first, as short texts: "request.started
// {sessionId} {text} {promptId}" and "session.status {sessionId} {status}".
std::vector<std::string> activity_of(state::App& app,
                                     const std::unordered_map<std::string, std::string>& ids) {
  // `ids` maps hook session ids to the session ids shown. An entry whose session is not in the map
  // shows "null", as does a missing text or prompt id. Entries of any other kind are left out.
  std::vector<std::string> out;
  auto show = [](const std::optional<std::string>& v) { return v.value_or("null"); };
  for (const auto& entry : app.activity.recent("a/b", ids, {})) {
    if (const auto* started = std::get_if<contract::ActivityEntryRequestStarted>(&entry)) {
      out.push_back("request.started " + show(started->session_id) + " " + show(started->text) +
                    " " + show(started->prompt_id));
    } else if (const auto* status = std::get_if<contract::ActivityEntrySessionStatus>(&entry)) {
      out.push_back("session.status " + show(status->session_id) + " " +
                    std::string(contract::to_word(status->status)));
    }
  }
  return out;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds a hook post with only these fields set; every other field of HookInput keeps its default,
// and a missing source, prompt or prompt id stays empty.
HookInput hook(std::string event, std::string session = "cli-a",
               std::optional<HookSource> source = {}, std::optional<std::string> prompt = {},
               std::optional<std::string> prompt_id = {}) {
  return HookInput{.session_id = std::move(session),
                   .hook_event_name = std::move(event),
                   .source = source,
                   .prompt = std::move(prompt),
                   .prompt_id = std::move(prompt_id)};
}

// Each test gets fresh folders, pools and an app built on them. The changes subscription is made
// when the fixture is built, before any post, so every "changed" message a post sends is caught.
class HookTest : public ::testing::Test {
 protected:
  quillow_testing::ServerFolders folders_;
  quillow_server::api::Pools pools_;
  state::AppHandle app_ = quillow_testing::make_test_app(pools_, folders_);
  changes::Receiver changes_ = app_->changes.subscribe();
  // Announce steps are spawned here and never run: these tests look at the
  // pending starts themselves.
  boost::asio::io_context& io_ = quillow_testing::lasting_io_context();

  // Takes the hook on a runtime of its own, run until the hook (and the
  // activity appends it awaits) is done.
  std::vector<std::string> post(const HookInput& input) {
    // run() returns only once take_hook and all work it queued on this context are done. Work it
    // spawns on io_ is left pending, so the tests can look at the pending starts.
    boost::asio::io_context hook_runtime;
    boost::asio::co_spawn(hook_runtime, routes::take_hook(app_, input, io_.get_executor()),
                          boost::asio::detached);
    hook_runtime.run();
    // drain takes only what has arrived since the last post, so each post's messages are counted
    // on their own.
    return drain(changes_);
  }
};

TEST_F(HookTest, EachPostChangesStatusAndActivityAndAnnouncesOncePerChange) {
  struct Step {
    HookInput input;
    std::size_t changed;  // "changed" messages this post sends
  };
  HookInput prompt = hook("UserPromptSubmit");
  prompt.prompt = "Fix it\nplease";
  prompt.prompt_id = "p-1";
  HookInput second_prompt = hook("UserPromptSubmit");
  // A "changed" goes out only when something changes. The first prompt adds a request.started
  // entry and moves cli-a from none to running, which makes two messages. Later tool events find
  // it already running and send nothing. Event names are matched exactly, so "stop" counts as
  // unknown.
  const Step steps[] = {
      {prompt, 2},                       // request.started, then running
      {second_prompt, 1},                // already running: the request only
      {hook("PreToolUse"), 0},           // still running
      {hook("PostToolUse"), 0},          //
      {hook("Notification"), 1},         // waiting
      {hook("PermissionRequest"), 0},    // still waiting
      {hook("Stop"), 1},                 // idle
      {hook("SessionEnd"), 0},           // still idle
      {hook("stop"), 0},                 // not a name of the table
      {hook("Unknown"), 0},              //
      {hook("PreToolUse", "cli-b"), 1},  // another session: its own status
  };
  for (const auto& step : steps) {
    const auto sent = post(step.input);
    EXPECT_EQ(sent, std::vector<std::string>(step.changed, "changed"))
        << step.input.hook_event_name << " " << step.input.session_id;
  }
  // Newest first. Only prompts and real status changes add entries, so the tool and unknown events
  // leave nothing here. The second prompt had no text or id, hence "null null".
  EXPECT_EQ(activity_of(*app_, {{"cli-a", "A"}}),
            (std::vector<std::string>{
                "session.status null running",  // cli-b, named by no session
                "session.status A idle",
                "session.status A waiting",
                "request.started A null null",
                "session.status A running",
                "request.started A Fix it p-1",
            }));
  // No SessionStart was posted, so no session start is waiting.
  EXPECT_FALSE(app_->session_starts.is_waiting());
}

TEST_F(HookTest, OnlyAFreshStartIsRecordedAndItAnnouncesNothingItself) {
  // Every source but startup is tried, and so is no source at all; none of them should record a
  // start.
  const std::optional<HookSource> others[] = {HookSource::resume, HookSource::clear,
                                              HookSource::compact, HookSource::other, std::nullopt};
  for (const auto& source : others) {
    HookInput start = hook("SessionStart");
    start.source = source;
    EXPECT_TRUE(post(start).empty());
    EXPECT_FALSE(app_->session_starts.is_waiting());
  }
  HookInput fresh = hook("SessionStart");
  fresh.source = HookSource::startup;
  EXPECT_TRUE(post(fresh).empty());
  // Recording the start sends no change and adds no activity; only is_waiting shows it.
  EXPECT_TRUE(app_->session_starts.is_waiting());
  EXPECT_TRUE(activity_of(*app_, {}).empty());
}

TEST_F(HookTest, TheRequestKeepsThePromptsFirstNonBlankLineCutAt200Characters) {
  struct Case {
    std::optional<std::string> prompt;
    std::string text;
  };
  const std::string exactly(200, 'x');
  const std::string longer = std::string(199, 'y') + "é" + "z";
  // None, empty and blank prompts give no text. CRLF lines are trimmed. 200 x's are kept whole.
  // 199 y's, é and z make 201 characters, which are cut to 200 with an ellipsis.
  const Case cases[] = {
      {std::nullopt, "null"},  {"", "null"},
      {" \n\t\r\n  ", "null"}, {"  \r\n  hello there \r\nworld", "hello there"},
      {exactly, exactly},      {longer, std::string(199, 'y') + "é" + "…"},
  };
  for (const auto& c : cases) {
    HookInput prompt = hook("UserPromptSubmit", "cli-text");
    prompt.prompt = c.prompt;
    post(prompt);
    const auto activity = activity_of(*app_, {{"cli-text", "T"}});
    ASSERT_FALSE(activity.empty());
    // The newest entry is the status only for the first post.
    const std::string& request = activity[activity.size() > 2 ? 0 : 1];
    EXPECT_EQ(request, "request.started T " + c.text + " null") << c.prompt.value_or("(none)");
  }
}

// Anything on this machine can post to the hook: an id longer than any
// Claude Code gives is not kept in the log, which the next start must read.
TEST_F(HookTest, IdsLongerThan256BytesAreNotLogged) {
  // 256 bytes is the longest id kept; 257 is one too many; `huge` is far past the limit.
  const std::string longest(256, 's');
  const std::string too_long(257, 's');
  const std::string huge(520'000, 'h');
  struct Case {
    std::string session;
    std::optional<std::string> prompt_id;
    std::size_t changed;
    std::vector<std::string> activity;  // newest first
  };
  // A 256-byte session with a 256-byte prompt id starts running and logs the id. Later posts from
  // the same session only add a request, with a too-long prompt id logged as null. A session id
  // over the limit changes nothing and logs nothing.
  const Case cases[] = {
      {longest,
       std::string(256, 'p'),
       2,
       {"session.status L running", "request.started L hi " + std::string(256, 'p')}},
      {longest, std::string(257, 'p'), 1, {"request.started L hi null"}},
      {longest, huge, 1, {"request.started L hi null"}},
      {too_long, "p-1", 0, {}},
      {huge, huge, 0, {}},
  };
  for (const auto& c : cases) {
    // Entries counted before the post let the comparison look only at what this post added. Those
    // entries are the newest, so resize keeps them at the front.
    const auto before = activity_of(*app_, {{longest, "L"}}).size();
    EXPECT_EQ(post(hook("UserPromptSubmit", c.session, {}, "hi", c.prompt_id)),
              std::vector<std::string>(c.changed, "changed"))
        << c.session.size() << " " << c.prompt_id->size();
    auto activity = activity_of(*app_, {{longest, "L"}});
    activity.resize(activity.size() - before);
    EXPECT_EQ(activity, c.activity) << c.session.size() << " " << c.prompt_id->size();
  }
  // The log on disk must never hold a session id over the limit.
  EXPECT_EQ(read_file(folders_.data() / "activity.json").find(std::string(257, 's')),
            std::string::npos);
}

TEST_F(HookTest, AnActivityLogThatCannotBeWrittenStillChangesAndAnnounces) {
  // The data folder turns into a file: every rewrite of "activity.json" fails.
  std::filesystem::remove_all(folders_.data());
  { std::ofstream blocker(folders_.data()); }
  HookInput prompt = hook("UserPromptSubmit");
  // Even with the log unwritable, the first prompt still moves the session to running and adds its
  // request, so both messages go out.
  EXPECT_EQ(post(prompt), (std::vector<std::string>{"changed", "changed"}));
}

TEST(ReadHookInput, ReadsObjectsAndArraysAndRefusesBrokenBodies) {
  struct Case {
    std::string body;
    std::optional<HookInput> read;  // none: refused with `error`
    std::string error;
  };
  // Objects may carry extra fields and list keys in any order. Arrays give the fields by position,
  // with the last three optional. A source word that is not known, such as a different case of
  // "startup", becomes other, and null reads as absent. Wrong lengths, trailing data, missing,
  // duplicate or mistyped fields and cut-off text are refused.
  const Case cases[] = {
      {R"({"session_id":"s","hook_event_name":"Stop","cwd":"/x","extra":{"a":[1]}})",
       hook("Stop", "s"),
       {}},
      {R"({"hook_event_name":"SessionStart","session_id":"s","source":"startup"})",
       hook("SessionStart", "s", HookSource::startup),
       {}},
      {R"({"session_id":"s","hook_event_name":"SessionStart","source":"Startup"})",
       hook("SessionStart", "s", HookSource::other),
       {}},
      {R"({"session_id":"s","hook_event_name":"UserPromptSubmit","source":null,"prompt":"p","prompt_id":null})",
       hook("UserPromptSubmit", "s", {}, "p"),
       {}},
      {R"(["s","Stop"])", hook("Stop", "s"), {}},
      {R"(["s","UserPromptSubmit",null,"p","id"])",
       hook("UserPromptSubmit", "s", {}, "p", "id"),
       {}},
      {R"(["s"])", std::nullopt,
       "invalid length 1, expected struct HookInput with 5 elements at line 1 column 5"},
      {R"(["s","Stop",null,null,null,null])", std::nullopt, "trailing characters"},
      {R"({"hook_event_name":"Stop"})", std::nullopt, "missing field `session_id`"},
      {R"({"session_id":"s","session_id":"t","hook_event_name":"Stop"})", std::nullopt,
       "duplicate field `session_id`"},
      {R"({"session_id":7,"hook_event_name":"Stop"})", std::nullopt, "session_id: invalid type"},
      {R"({"session_id":"s","hook_event_name":"Stop","source":5})", std::nullopt,
       "source: invalid type"},
      {R"({"session_id":"s",)", std::nullopt, "EOF"},
  };
  for (const auto& c : cases) {
    auto read = routes::read_hook_input(c.body);
    if (c.read) {
      ASSERT_TRUE(read.has_value()) << c.body << ": " << read.error().text();
      EXPECT_EQ(read->session_id, c.read->session_id);
      EXPECT_EQ(read->hook_event_name, c.read->hook_event_name);
      EXPECT_EQ(read->source, c.read->source) << c.body;
      EXPECT_EQ(read->prompt, c.read->prompt);
      EXPECT_EQ(read->prompt_id, c.read->prompt_id);
    } else {
      ASSERT_FALSE(read.has_value()) << c.body;
      // Only a part of the error text is required, since the full text may carry position details.
      EXPECT_NE(read.error().text().find(c.error), std::string::npos)
          << c.body << " gave " << read.error().text();
    }
  }
}

// Over HTTP: the answers, and the effects seen in the sessions payload.
TEST(HookEndpoint, AnswersAndEffectsOverHttp) {
  quillow_testing::ServerFolders folders;
  quillow_testing::RunningServer server(folders.config());
  const auto port = server.port();
  const std::string parser_cli(fixture::kParserCli);

  // The same body that is valid JSON is refused with 415 because of its Content-Type, before the
  // body is read.
  auto refused = quillow_testing::http_request(
      port, boost::beast::http::verb::post, "/api/hook",
      R"({"session_id":")" + parser_cli + R"(","hook_event_name":"PreToolUse"})",
      {{"Content-Type", "text/plain"}});
  EXPECT_EQ(refused.status, 415u);
  EXPECT_EQ(refused.body, R"({"error":"Expected request with `Content-Type: application/json`"})");

  auto missing =
      quillow_testing::http_post_json(port, "/api/hook", R"({"hook_event_name":"Stop"})");
  EXPECT_EQ(missing.status, 400u);
  // The error body names the missing field and where reading stopped.
  EXPECT_EQ(
      missing.body,
      R"({"error":"Failed to deserialize the JSON body into the target type: missing field `session_id` at line 1 column 26"})");

  // A prompt over the 1 MiB body limit: refused, and nothing changes.
  auto huge = quillow_testing::http_post_json(
      port, "/api/hook",
      R"({"session_id":")" + parser_cli + R"(","hook_event_name":"UserPromptSubmit","prompt":")" +
          std::string(1 << 20, 'p') + R"("})");
  EXPECT_EQ(huge.status, 400u);

  auto taken = quillow_testing::http_post_json(
      port, "/api/hook",
      R"({"session_id":")" + parser_cli +
          R"(","hook_event_name":"UserPromptSubmit","prompt":"Go","prompt_id":"p9","transcript_path":"/t"})");
  // An accepted post answers 204 with an empty body.
  EXPECT_EQ(taken.status, 204u);
  EXPECT_EQ(taken.body, "");

  // The sessions payload for the fixture's account and organisation shows what the post changed.
  auto payload =
      quillow_testing::http_get(port, "/api/sessions?scope=" + std::string(fixture::kAccount1) +
                                          "/" + std::string(fixture::kOrg1));
  ASSERT_EQ(payload.status, 200u) << payload.body;
  const std::string parser(fixture::kParser);
  EXPECT_NE(payload.body.find(R"("id":")" + parser + R"(","lastActivityAt")"), std::string::npos);
  EXPECT_NE(payload.body.find(R"("status":"running","title":"Fix the parser")"), std::string::npos)
      << payload.body;
  EXPECT_NE(payload.body.find(R"("kind":"request.started")"), std::string::npos);
  EXPECT_NE(payload.body.find(R"("promptId":"p9","sessionId":")" + parser + R"(","text":"Go")"),
            std::string::npos)
      << payload.body;
  // The raw hook event name is never shown in the payload, only the status and the activity kind
  // it led to.
  EXPECT_EQ(payload.body.find("UserPromptSubmit"), std::string::npos);
}

}  // namespace
}  // namespace quillow_server::api
