// The server and a Claude Code that comes after it: the SessionStart hook as
// installed in Claude Code's settings, run the way Claude Code runs a command
// hook, and a projects folder that Claude Code makes after the server started.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "claude_code_hooks/claude_code_hooks.hpp"
#include "json/reader.hpp"
#include "routes/route_testing.hpp"
#include "testing/eventually.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillow_testing;
using namespace quillow_testing::routes;
using quillow_server::claude_code_hooks::ClaudeCodeHooks;

// The command of the SessionStart hook in `settings`, read as Claude Code
// reads it: the first entry of the first group.
std::string start_command(const fs::path& settings) {
  const auto value = quillow_server::json::parse(read_file(settings));
  EXPECT_TRUE(value);
  if (!value) return "";
  const auto* groups = value->find("hooks") ? value->find("hooks")->find("SessionStart") : nullptr;
  EXPECT_TRUE(groups && groups->is_array() && !groups->as_array().empty());
  if (!groups || !groups->is_array() || groups->as_array().empty()) return "";
  const auto* entries = groups->as_array()[0].find("hooks");
  const auto* entry = entries && entries->is_array() && !entries->as_array().empty()
                          ? &entries->as_array()[0]
                          : nullptr;
  const auto* type = entry ? entry->find("type") : nullptr;
  const auto* command = entry ? entry->find("command") : nullptr;
  EXPECT_TRUE(type && type->is_string() && type->as_string() == "command");
  return command && command->is_string() ? command->as_string() : "";
}

struct Ran {
  int status = -1;  // the exit status, or -1 when it did not exit
  std::string output;
};

// Runs `command` with /bin/sh, the hook input on its standard input and
// `path` as its PATH, as Claude Code runs a command hook; gathers what it
// prints on either stream.
Ran run_hook(const std::string& command, const std::string& input, const std::string& path) {
  TempDir dir;
  const fs::path in = dir.write("input.json", input);
  const fs::path out = dir.path() / "output";
  const pid_t child = ::fork();
  if (child == 0) {
    const int input_fd = ::open(in.c_str(), O_RDONLY);
    const int output_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (input_fd < 0 || output_fd < 0) ::_exit(120);
    ::dup2(input_fd, 0);
    ::dup2(output_fd, 1);
    ::dup2(output_fd, 2);
    const std::string path_variable = "PATH=" + path;
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                          const_cast<char*>(command.c_str()), nullptr};
    char* const envp[] = {const_cast<char*>(path_variable.c_str()), nullptr};
    ::execve("/bin/sh", argv, envp);
    ::_exit(121);
  }
  Ran ran;
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    ran.status = WEXITSTATUS(status);
  }
  ran.output = fs::exists(out) ? read_file(out) : "";
  return ran;
}

std::string start_input(std::string_view session) {
  return R"({"session_id":")" + std::string(session) +
         R"(","transcript_path":"/tmp/t.jsonl","cwd":"/tmp","hook_event_name":"SessionStart",)"
         R"("source":"startup"})";
}

TEST(ClaudeCodePeer, TheInstalledSessionStartHookAnnouncesTheSession) {
  RouteServer server;
  const auto hooks = ClaudeCodeHooks::in_dir(server.folders().claude_config(), server.port());
  ASSERT_TRUE(hooks.install());
  const std::string command = start_command(hooks.settings());
  EventStream events(server.port());

  const Ran ran = run_hook(command, start_input(fixture::kScratchCli), "/usr/bin:/bin");
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.output, "");  // Claude Code would add it to the conversation
  const std::string marker = server.mark();
  bool announced = false;
  for (const Event& event : events.until(marker)) {
    announced = announced || (event.name == "session-started" &&
                              event.data.find(fixture::kScratch) != std::string::npos);
  }
  EXPECT_TRUE(announced);
}

// Whatever goes wrong, the hook ends quietly with status 0: Claude Code shows
// a failed start hook to the user and the session must start all the same.
TEST(ClaudeCodePeer, TheSessionStartHookEndsQuietlyWhenItCannotPost) {
  TempDir empty;  // a PATH without curl
  TempDir config;
  // A port nobody listens on: bound, then freed.
  std::uint16_t closed = 0;
  {
    boost::asio::io_context io;
    auto listener = quillow_server::bind(io.get_executor(), 0);
    ASSERT_TRUE(listener.has_value());
    closed = listener->local_endpoint().port();
  }
  const auto hooks = ClaudeCodeHooks::in_dir(config.path(), closed);
  ASSERT_TRUE(hooks.install());
  const std::string command = start_command(hooks.settings());
  struct Case {
    const char* name;
    std::string path;
  };
  for (const Case& c : {Case{"no server", "/usr/bin:/bin"}, Case{"no curl", empty.path()}}) {
    const Ran ran = run_hook(command, start_input(fixture::kScratchCli), c.path);
    EXPECT_EQ(ran.status, 0) << c.name;
    EXPECT_EQ(ran.output, "") << c.name;
  }
}

// On a first run the server often starts before Claude Code ever ran: the
// projects folder it makes later is read and searched all the same.
TEST(ClaudeCodePeer, AProjectsFolderMadeAfterTheStartIsSearched) {
  RouteServer server([](const ServerFolders& folders) { fs::remove_all(folders.projects()); });
  ASSERT_FALSE(fs::exists(server.folders().projects()));
  write_transcript(
      server.folders(), fixture::kScratchCli,
      {prompt_line("p1", std::nullopt, "Where did the marmalade go", "2026-01-01T10:00:00.000Z")});
  const auto found = [&] {
    const auto answer =
        server.get("/api/search/messages?q=marmalade" + scope1_query().replace(0, 1, "&"));
    return answer.status == 200u &&
           answer.body.find(R"("sessionId":")" + std::string(fixture::kScratch) + "\"") !=
               std::string::npos;
  };
  EXPECT_TRUE(eventually(found));
}

}  // namespace
