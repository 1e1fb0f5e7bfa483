// Server start-up: the listener, the order of the assembly's failures, and
// the hook entries named after the port actually bound.

#include <boost/asio/ip/tcp.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "claude_code_hooks/claude_code_hooks.hpp"
#include "http/pool.hpp"
#include "serve/serve.hpp"
#include "serve/serve_fixture.hpp"
#include "testing/eventually.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_server {
namespace {

using namespace std::chrono_literals;
using quillow_testing::RunningServer;
using quillow_testing::ServerFolders;

TEST(Bind, ListensOnLoopbackOnlyAndReportsATakenPort) {
  boost::asio::io_context io;
  auto first = quillow_server::bind(io.get_executor(), 0);
  ASSERT_TRUE(first.has_value()) << first.error().text;
  const auto local = first->local_endpoint();
  EXPECT_EQ(local.address().to_string(), "127.0.0.1");
  EXPECT_NE(local.port(), 0);

  auto second = quillow_server::bind(io.get_executor(), local.port());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().code, std::errc::address_in_use);
  EXPECT_EQ(second.error().text, "Address already in use");
}

// Start-up failures end `serve` with the file's error; missing files and
// folders do not.
TEST(Serve, StopsOnAnUnreadableActivityLogOrSettingsFile) {
  struct Case {
    std::string file;
    std::string content;
    std::string error_start;
  };
  const Case cases[] = {
      {"activity.json", "{\"v\":1,\"entries\":[", "/activity.json: "},
      {"settings.json", "{\"v\":1,\"ticketLinks\":[{\"label\":\"\",\"url\":\"https://x/\"}]}",
       "/settings.json: "},
  };
  for (const auto& c : cases) {
    ServerFolders folders;
    folders.root().write("data/" + c.file, c.content);
    RunningServer server(folders.config());
    auto ended = server.ended(20s);
    ASSERT_TRUE(ended.has_value()) << c.file;
    ASSERT_FALSE(ended->has_value()) << c.file;
    const std::string& text = ended->error().text;
    EXPECT_EQ(text.find(folders.data().string() + c.error_start), 0u) << text;
  }
}

// A failed start says which file or folder is at fault: the user has to find
// it by hand. The oversized log is the real bound, in a sparse file.
TEST(Serve, AFailedStartNamesTheFileOrFolder) {
  struct Case {
    std::string name;
    std::function<std::filesystem::path(const ServerFolders&, quillow_server::Config&)> spoil;
    std::string error;  // before ` at path "<the returned path>"`
  };
  const Case cases[] = {
      {"activity.json over 256 MiB",
       [](const ServerFolders& f, quillow_server::Config&) {
         f.root().write("data/activity.json", "{}");
         std::filesystem::resize_file(f.data() / "activity.json", (256u << 20) + 1);
         return f.data() / "activity.json";
       },
       "file larger than 256 MiB"},
      {"activity.json a folder",
       [](const ServerFolders& f, quillow_server::Config&) {
         std::filesystem::create_directories(f.data() / "activity.json");
         return f.data() / "activity.json";
       },
       "Is a directory (os error 21)"},
      {"the data folder a file",
       [](const ServerFolders& f, quillow_server::Config&) {
         std::filesystem::remove_all(f.data());
         f.root().write("data", "not a folder");
         return f.data();
       },
       "Not a directory (os error 20)"},
      {"the data folder below a file",
       [](const ServerFolders& f, quillow_server::Config& config) {
         f.root().write("plain", "not a folder");
         config.data_dir = f.root().path() / "plain" / "data";
         return config.data_dir;
       },
       "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerFolders folders;
    auto config = folders.config();
    const auto path = c.spoil(folders, config);
    RunningServer server(config);
    auto ended = server.ended(20s);
    ASSERT_TRUE(ended.has_value());
    ASSERT_FALSE(ended->has_value());
    EXPECT_EQ(ended->error().text, c.error + " at path \"" + path.string() + "\"");
  }
}

// The standalone program over `folders` (port chosen by the system), its
// output in files beside them.
class ServerProgram {
 public:
  explicit ServerProgram(const ServerFolders& folders)
      : out_(folders.root().path() / "out.txt"), err_(folders.root().path() / "err.txt") {
    const auto config = folders.config();
    std::vector<std::string> env = {
        "QUILLOW_CLAUDE_DIR=" + config.claude_desktop_dir.string(),
        "QUILLOW_PROJECTS_DIR=" + config.projects_dir.string(),
        "QUILLOW_DATA=" + config.data_dir.string(),
        "CLAUDE_CONFIG_DIR=" + config.claude_config_dir.string(),
        "HOME=" + folders.root().path().string(),
        "QUILLOW_PORT=0",
    };
    std::vector<char*> envp;
    for (auto& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = VELQUIN_SERVER_BIN;
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &files, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&files);
  }
  ~ServerProgram() {
    if (!exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ServerProgram(const ServerProgram&) = delete;
  ServerProgram& operator=(const ServerProgram&) = delete;

  // True once it has ended by itself (within `limit`), with a failure status.
  bool failed_within(std::chrono::milliseconds limit) {
    int status = 0;
    exited_ =
        quillow_testing::eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    return exited_ && WIFEXITED(status) && WEXITSTATUS(status) != 0;
  }
  std::string out() const { return quillow_testing::read_file(out_); }
  std::string err() const { return quillow_testing::read_file(err_); }

 private:
  std::filesystem::path out_;
  std::filesystem::path err_;
  pid_t pid_ = 0;
  bool exited_ = false;
};

// The program says it serves only once it does: a store that cannot be read
// stops it with only the reason.
TEST(ServeProgram, SaysServingOnlyOnceTheStoresHaveOpened) {
  struct Case {
    std::string name;
    std::function<void(const ServerFolders&)> spoil;
  } cases[] = {
      {"corrupt activity.json",
       [](const ServerFolders& f) {
         f.root().write("data/activity.json", "{\"v\":1,\"entries\":[");
       }},
      {"activity.json a FIFO",
       [](const ServerFolders& f) {
         std::filesystem::create_directories(f.data());
         ASSERT_EQ(mkfifo((f.data() / "activity.json").c_str(), 0600), 0);
       }},
      {"settings.json a FIFO",
       [](const ServerFolders& f) {
         std::filesystem::create_directories(f.data());
         ASSERT_EQ(mkfifo((f.data() / "settings.json").c_str(), 0600), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerFolders folders;
    c.spoil(folders);
    ServerProgram program(folders);
    ASSERT_TRUE(program.failed_within(20s));
    EXPECT_EQ(program.out().find("Velquin is serving"), std::string::npos) << program.out();
    EXPECT_TRUE(program.err().starts_with("The server stopped: ")) << program.err();
  }

  // A sound start says so, and the address it names answers.
  ServerFolders folders;
  ServerProgram program(folders);
  const std::string said = "Velquin is serving on http://127.0.0.1:";
  std::string out;
  ASSERT_TRUE(quillow_testing::eventually(
      [&] {
        out = program.out();
        const auto at = out.find(said);
        return at != std::string::npos && out.find('\n', at) != std::string::npos;
      },
      20s))
      << program.err();
  const auto port =
      static_cast<std::uint16_t>(std::stoul(out.substr(out.find(said) + said.size())));
  EXPECT_EQ(quillow_testing::http_get(port, "/api/sessions").status, 200u);
}

TEST(Serve, StartsWithoutClaudeDesktopOrTranscriptsAndAnswers404ForSessions) {
  ServerFolders folders(/*desktop=*/false);
  std::filesystem::remove_all(folders.projects());
  RunningServer server(folders.config());
  EXPECT_FALSE(server.ended(0ms).has_value());
  auto answer = quillow_testing::http_get(server.port(), "/api/sessions");
  EXPECT_EQ(answer.status, 404u);
  EXPECT_EQ(answer.body, R"({"error":"Not Found"})");
  // No scope store was opened, so nothing was written in the data folder.
  EXPECT_TRUE(std::filesystem::is_empty(folders.data()));
}

// Port 0: the system chooses, and the hooks upgraded at start-up name that
// port. (The upgrade rewrites only a settings file holding an older form of
// the application's entries: here one "command" hook naming the hook URL.)
TEST(Serve, TheHookUrlNamesThePortActuallyBound) {
  ServerFolders folders;
  boost::asio::io_context probe;
  // Learn a free port, then free it again for the server.
  std::uint16_t port = 0;
  {
    auto listener = quillow_server::bind(probe.get_executor(), 0);
    ASSERT_TRUE(listener.has_value());
    port = listener->local_endpoint().port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/hook";
  folders.root().write(
      "claude-code/settings.json",
      R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"curl )" + url + R"("}]}]}})");
  RunningServer server(folders.config(port));
  ASSERT_EQ(server.port(), port);
  auto answer = quillow_testing::http_get(server.port(), "/api/sessions");
  ASSERT_EQ(answer.status, 200u);
  EXPECT_NE(answer.body.find(R"("claudeCodeHooks":"on")"), std::string::npos) << answer.body;
  const std::string settings =
      quillow_testing::read_file(folders.claude_config() / "settings.json");
  EXPECT_NE(settings.find("\"url\": \"" + url + "\""), std::string::npos) << settings;
  // The older command gave way; the one command left is the SessionStart hook's.
  EXPECT_EQ(settings.find("\"curl " + url + "\""), std::string::npos) << settings;
  EXPECT_NE(settings.find(quillow_server::claude_code_hooks::session_start_command(url)),
            std::string::npos)
      << settings;
}

TEST(Serve, ChoosesAPortForPortZero) {
  ServerFolders folders;
  RunningServer server(folders.config(0));
  EXPECT_NE(server.port(), 0);
  EXPECT_EQ(quillow_testing::http_get(server.port(), "/api/sessions").status, 200u);
}

TEST(Serve, AnUnreadableClaudeCodeSettingsFileOnlyWarns) {
  quillow_testing::LogCapture log;
  ServerFolders folders;
  folders.root().write("claude-code/settings.json", "{not json");
  RunningServer server(folders.config());
  auto answer = quillow_testing::http_get(server.port(), "/api/sessions");
  ASSERT_EQ(answer.status, 200u);
  EXPECT_NE(answer.body.find(R"("claudeCodeHooks":"unreadable")"), std::string::npos);
  bool warned = false;
  for (const auto& message : log.messages())
    warned = warned || message.starts_with("Claude Code hooks not upgraded: " +
                                           (folders.claude_config() / "settings.json").string());
  EXPECT_TRUE(warned);
}

// Every thread of a general blocking pool held by a slow body until the
// holder ends.
class HeldPool {
 public:
  explicit HeldPool(api::Pool& pool) {
    for (std::size_t i = 0; i < api::blocking_pool_threads; ++i) {
      boost::asio::post(pool.executor(), [this] {
        ++held_;
        while (!released_)
          std::this_thread::sleep_for(1ms);
        --held_;
      });
    }
  }
  ~HeldPool() {
    release();
    EXPECT_TRUE(quillow_testing::eventually([&] { return held_ == 0; }));
  }
  HeldPool(const HeldPool&) = delete;
  HeldPool& operator=(const HeldPool&) = delete;

  bool all_held() {
    return quillow_testing::eventually([&] { return held_ == api::blocking_pool_threads; });
  }
  void release() { released_ = true; }

 private:
  std::atomic<bool> released_{false};
  std::atomic<std::size_t> held_{0};
};

// The status of GET `target` on `port`, or none when no answer came within
// 10 s.
std::optional<unsigned> answer_within_10s(std::uint16_t port, const std::string& target) {
  auto answer = std::async(std::launch::async,
                           [port, target] { return quillow_testing::http_get(port, target); });
  if (answer.wait_for(10s) != std::future_status::ready) return std::nullopt;
  return answer.get().status;
}

// The sessions list is built on a pool of its own: with every thread of the
// general pool held by slow bodies, the list still answers.
TEST(Serve, TheSessionsListAnswersWhileTheGeneralPoolIsHeld) {
  ServerFolders folders;
  RunningServer server(folders.config());
  HeldPool held(server.runtime().pools().blocking);
  ASSERT_TRUE(held.all_held());
  auto answer = std::async(std::launch::async, [&] {
    return quillow_testing::http_get(server.port(), "/api/sessions");
  });
  const bool answered = answer.wait_for(10s) == std::future_status::ready;
  held.release();
  EXPECT_TRUE(answered);
  EXPECT_EQ(answer.get().status, 200u);
}

// Each server runs its bodies on pools of its own: with every thread of one
// server's general pool held, another server in the same process still
// answers a route whose body needs that pool.
TEST(Serve, TwoServersInOneProcessShareNoPool) {
  ServerFolders first_folders;
  ServerFolders second_folders;
  RunningServer first(first_folders.config());
  RunningServer second(second_folders.config());
  HeldPool held(first.runtime().pools().blocking);
  ASSERT_TRUE(held.all_held());
  EXPECT_EQ(answer_within_10s(second.port(), "/api/layouts"), 200u);
  held.release();
  EXPECT_EQ(answer_within_10s(first.port(), "/api/layouts"), 200u);
}

// Stopping a runtime ends every thread of it, its pools' as well, while its
// server was serving.
TEST(Serve, StoppingTheRuntimeJoinsEveryThreadOfIt) {
  const auto threads_now = [] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
      ++n;
    return n;
  };
  ServerFolders folders;
  RunningServer server(folders.config());
  ASSERT_EQ(quillow_testing::http_get(server.port(), "/api/sessions").status, 200u);
  const std::size_t before = threads_now();
  server.runtime().stop();
  const std::size_t own = 2 + api::blocking_pool_threads +
                          api::payload_pool_threads(std::thread::hardware_concurrency());
  EXPECT_EQ(before - threads_now(), own);
}

// A machine that cannot tell its cores still builds sessions payloads on one
// thread; otherwise on one a core.
TEST(Pools, PayloadThreadsAreOneACoreAndNeverNone) {
  const std::pair<unsigned, std::size_t> cases[] = {{0, 1}, {1, 1}, {8, 8}};
  for (const auto& [cores, threads] : cases)
    EXPECT_EQ(api::payload_pool_threads(cores), threads) << cores;
}

}  // namespace
}  // namespace quillow_server
