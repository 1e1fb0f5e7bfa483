// A whole server serves only the user who runs it: another user's requests
// of every kind (reads, changes, the event stream, the page, Claude Code's
// hook posts) are refused, and nothing stored changes. First with the served
// user named in the configuration, then, where the tests run as root, with a
// real client of another user.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "routes/route_testing.hpp"

namespace {

using namespace quillow_testing;
using namespace quillow_testing::routes;

constexpr std::string_view refused_body =
    R"({"error":"this server serves only the user who runs it"})";

// Every file below `folders`' data and Claude Code folders, with its bytes.
std::map<std::filesystem::path, std::string> stored(const ServerFolders& folders) {
  std::map<std::filesystem::path, std::string> files;
  for (const auto& root : {folders.data(), folders.claude_config()}) {
    if (!std::filesystem::exists(root)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
      if (entry.is_regular_file()) files[entry.path()] = read_file(entry.path());
  }
  return files;
}

struct Ask {
  std::string name;
  Verb method;
  std::string target;
  std::string body;
};

// One request of each kind, each of which changes or shows the user's data
// when served.
std::vector<Ask> every_kind(std::string_view board) {
  const std::string scope = scope1_query();
  const std::string session(fixture::kParser);
  return {
      {"sessions list", Verb::get, "/api/sessions" + scope, ""},
      {"message search", Verb::get, "/api/search/messages?q=the&" + scope.substr(1), ""},
      {"conversation", Verb::get, "/api/sessions/" + session + "/conversation" + scope, ""},
      {"layouts", Verb::get, "/api/layouts" + scope, ""},
      {"board scene", Verb::get, "/api/boards/" + std::string(board) + "/scene" + scope, ""},
      {"board emptied", Verb::put, "/api/boards/" + std::string(board) + "/scene" + scope,
       R"({"clientId":"0b0b0b0b-0000-4000-8000-000000000002","scene":{"appState":{},"elements":[]}})"},
      {"board deleted", Verb::delete_, "/api/boards/" + std::string(board) + scope, ""},
      {"comment planted", Verb::post, "/api/comments" + scope,
       R"({"body":"planted","target":{"kind":"session","id":")" + session + R"("}})"},
      {"favorite", Verb::put, "/api/favorites/" + session + scope, ""},
      {"hooks installed", Verb::put, "/api/claude-code-hooks", ""},
      {"hooks removed", Verb::delete_, "/api/claude-code-hooks", ""},
      {"hook post", Verb::post, "/api/hook",
       R"({"session_id":")" + std::string(fixture::kParserCli) +
           R"(","hook_event_name":"UserPromptSubmit","prompt":"fake"})"},
      {"event stream", Verb::get, "/api/events", ""},
      {"page", Verb::get, "/", ""},
      {"deep link", Verb::get, "/open/" + session, ""},
  };
}

// A server with a board, a comment and the hooks installed, as its user left
// it; `board` is the board's id.
class ServedUserRoutes : public testing::Test {
 protected:
  void SetUp() override {
    board = member(
        server.call(Verb::post, "/api/boards" + scope1_query(), R"({"name":"Mine"})").body, "id");
    ASSERT_FALSE(board.empty());
    const auto saved = server.call(
        Verb::put, "/api/boards/" + board + "/scene" + scope1_query(),
        R"({"clientId":"0b0b0b0b-0000-4000-8000-000000000001","scene":{"appState":{},"elements":[{"id":"e1","type":"rectangle"}]}})");
    ASSERT_EQ(saved.status, 200u) << saved.body;
    const auto comment = server.call(Verb::post, "/api/comments" + scope1_query(),
                                     R"({"body":"mine","target":{"kind":"session","id":")" +
                                         std::string(fixture::kParser) + R"("}})");
    ASSERT_EQ(comment.status, 201u) << comment.body;
    ASSERT_EQ(server.call(Verb::put, "/api/claude-code-hooks").status, 204u);
  }

  // After the refusals: the user's own server shows what was there.
  void expect_all_there() {
    server.restart();
    const auto scene = server.get("/api/boards/" + board + "/scene" + scope1_query());
    EXPECT_EQ(scene.status, 200u);
    EXPECT_NE(scene.body.find("\"e1\""), std::string::npos) << scene.body;
    const auto sessions = server.get("/api/sessions" + scope1_query());
    EXPECT_NE(sessions.body.find("\"mine\""), std::string::npos);
    EXPECT_EQ(sessions.body.find("planted"), std::string::npos);
    EXPECT_EQ(sessions.body.find("fake"), std::string::npos);
  }

  RouteServer server;
  std::string board;
};

TEST_F(ServedUserRoutes, EveryKindOfRequestOfAnotherUserIsRefused) {
  const auto before = stored(server.folders());
  server.restart_serving(::geteuid() + 1);
  for (const auto& ask : every_kind(board)) {
    SCOPED_TRACE(ask.name);
    std::vector<std::pair<std::string, std::string>> headers;
    if (!ask.body.empty()) headers.emplace_back("Content-Type", "application/json");
    const auto answer = http_request(server.port(), ask.method, ask.target, ask.body, headers);
    EXPECT_EQ(answer.status, 403u);
    EXPECT_EQ(answer.body, refused_body);
  }
  EXPECT_EQ(stored(server.folders()), before);
  expect_all_there();
}

// `text` as one word of a POSIX shell command.
std::string shell_word(std::string_view text) {
  std::string out = "'";
  for (const char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What curl, run as user `uid`, is answered: the body, then the status.
std::pair<std::string, unsigned> curl_as(uid_t uid, std::uint16_t port, const Ask& ask) {
  const std::string id = std::to_string(uid);
  std::string command = "setpriv --reuid " + id + " --regid " + id +
                        " --clear-groups curl -s --max-time 20 -w '\\n%{http_code}' -X " +
                        std::string(boost::beast::http::to_string(ask.method));
  if (!ask.body.empty())
    command += " -H 'Content-Type: application/json' --data-raw " + shell_word(ask.body);
  command += " " + shell_word("http://127.0.0.1:" + std::to_string(port) + ask.target) + " 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
      out.append(chunk, n);
    ::pclose(pipe);
  }
  const auto last = out.rfind('\n');
  if (last == std::string::npos) return {out, 0};
  return {out.substr(0, last), static_cast<unsigned>(std::stoul("0" + out.substr(last + 1)))};
}

TEST_F(ServedUserRoutes, ARealClientOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  if (std::system("command -v setpriv >/dev/null && command -v curl >/dev/null") != 0)
    GTEST_SKIP() << "needs setpriv and curl";
  constexpr uid_t nobody = 65534;
  const auto before = stored(server.folders());
  for (const auto& ask : every_kind(board)) {
    SCOPED_TRACE(ask.name);
    const auto [body, status] = curl_as(nobody, server.port(), ask);
    EXPECT_EQ(status, 403u) << body;
    EXPECT_EQ(body, refused_body);
  }
  EXPECT_EQ(stored(server.folders()), before);
  // The same client run as the user who runs the server is served.
  const auto [body, status] = curl_as(::geteuid(), server.port(), every_kind(board)[0]);
  EXPECT_EQ(status, 200u) << body;
  expect_all_there();
}

}  // namespace
