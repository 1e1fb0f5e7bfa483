// A whole server serves only the user who runs it: another user's requests
// of every kind (reads, changes, the event stream, the page, Claude Code's
// hook posts) are refused, and nothing stored changes. First with the served
// user named in the configuration, then, where the tests run as root, with a
// client run as another user.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "routes/route_testing.hpp"
#include "testing/as_user.hpp"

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

// The whole request of `ask` to 127.0.0.1:`port`, closing after its answer.
std::string request_bytes(std::uint16_t port, const Ask& ask) {
  std::string out = std::string(boost::beast::http::to_string(ask.method)) + " " + ask.target +
                    " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nConnection: close\r\n";
  if (!ask.body.empty())
    out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(ask.body.size()) +
           "\r\n";
  return out + "\r\n" + ask.body;
}

// What a client run as user `uid` is answered to each of `requests`, whole
// as it came. The client is a child process that becomes `uid` and makes
// nothing but system calls on memory made ready before it was forked (this
// process has threads: nothing else is safe in the child). Each answer is
// read until the server closes, or for 20 s at most (an event stream served
// would never end).
std::vector<std::string> answers_as(uid_t uid, std::uint16_t port,
                                    const std::vector<std::string>& requests) {
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<char> buffer(1 << 20);
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
  std::string all;
  const bool ended_well = run_as_user(
      uid,
      [&] {
        ::close(pipe_ends[0]);
        for (const auto& request : requests) {
          const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          std::uint32_t got = 0;
          if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0 &&
              ::write(fd, request.data(), request.size()) >= 0) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const auto deadline = now.tv_sec + 20;
            for (ssize_t n = 1; n > 0 && got < buffer.size() && now.tv_sec < deadline;
                 ::clock_gettime(CLOCK_MONOTONIC, &now)) {
              pollfd ready{fd, POLLIN, 0};
              if (::poll(&ready, 1, 1000) == 0) continue;
              n = ::read(fd, buffer.data() + got, buffer.size() - got);
              if (n > 0) got += static_cast<std::uint32_t>(n);
            }
          }
          ::close(fd);
          if (::write(pipe_ends[1], &got, sizeof got) != sizeof got ||
              ::write(pipe_ends[1], buffer.data(), got) != static_cast<ssize_t>(got))
            return 3;
        }
        return 0;
      },
      [&] {
        ::close(pipe_ends[1]);
        char chunk[65536];
        for (ssize_t n; (n = ::read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
          all.append(chunk, static_cast<std::size_t>(n));
        ::close(pipe_ends[0]);
      });
  EXPECT_TRUE(ended_well) << "the client as user " << uid << " failed";
  std::vector<std::string> answers;
  for (std::size_t at = 0; at + sizeof(std::uint32_t) <= all.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, all.data() + at, sizeof size);
    at += sizeof size;
    answers.push_back(all.substr(at, size));
    at += size;
  }
  return answers;
}

// An answer's status and body.
std::pair<unsigned, std::string> status_and_body(const std::string& answer) {
  const auto end = answer.find("\r\n\r\n");
  if (!answer.starts_with("HTTP/1.1 ") || end == std::string::npos) return {0, answer};
  return {static_cast<unsigned>(std::stoul(answer.substr(9, 3))), answer.substr(end + 4)};
}

// A client of another user, in a process of that user, not one named in the
// configuration: only root can make one.
TEST_F(ServedUserRoutes, ARealClientOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  constexpr uid_t nobody = 65534;
  const auto before = stored(server.folders());
  const auto asks = every_kind(board);
  std::vector<std::string> requests;
  for (const auto& ask : asks)
    requests.push_back(request_bytes(server.port(), ask));
  const auto answers = answers_as(nobody, server.port(), requests);
  ASSERT_EQ(answers.size(), asks.size());
  for (std::size_t i = 0; i < asks.size(); ++i) {
    SCOPED_TRACE(asks[i].name);
    const auto [status, body] = status_and_body(answers[i]);
    EXPECT_EQ(status, 403u) << answers[i];
    EXPECT_EQ(body, refused_body);
  }
  EXPECT_EQ(stored(server.folders()), before);
  // The same client run as the user who runs the server is served.
  const auto own = answers_as(::geteuid(), server.port(), {requests[0]});
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(status_and_body(own[0]).first, 200u);
  expect_all_there();
}

}  // namespace
