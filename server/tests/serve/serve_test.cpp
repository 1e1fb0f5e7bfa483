// Server start-up: the listener, the order of the assembly's failures, and
// the hook entries named after the port actually bound.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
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
#include "http/server.hpp"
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
// output in files beside them. `limits`, when given, is a shell command run
// before the program, in its process (ulimit).
class ServerProgram {
 public:
  explicit ServerProgram(const ServerFolders& folders, const std::string& limits = {})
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
    std::string shell = "/bin/sh";
    std::string dash_c = "-c";
    std::string script = limits + "; exec \"$0\"";
    char* plain[] = {program.data(), nullptr};
    char* wrapped[] = {shell.data(), dash_c.data(), script.data(), program.data(), nullptr};
    char** argv = limits.empty() ? plain : wrapped;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &files, nullptr, argv, envp.data()), 0);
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
  pid_t pid() const { return pid_; }

  // The port it says it serves on, once it does (0 when it never says so).
  std::uint16_t serving_port(std::chrono::milliseconds limit = 20s) const {
    const std::string said = "Velquin is serving on http://127.0.0.1:";
    std::string text;
    const bool serving = quillow_testing::eventually(
        [&] {
          text = out();
          const auto at = text.find(said);
          return at != std::string::npos && text.find('\n', at) != std::string::npos;
        },
        limit);
    if (!serving) return 0;
    return static_cast<std::uint16_t>(std::stoul(text.substr(text.find(said) + said.size())));
  }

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
  const auto port = program.serving_port();
  ASSERT_NE(port, 0) << program.err();
  EXPECT_EQ(quillow_testing::http_get(port, "/api/sessions").status, 200u);
}

// A keep-alive connection to 127.0.0.1:`port` that asks one request at a time.
class KeptConnection {
 public:
  explicit KeptConnection(std::uint16_t port) : socket_(io_) {
    socket_.connect(
        boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  }

  // The status of the answer to GET `target`; 0 when none came within
  // `limit` (or the connection was closed).
  unsigned ask(const std::string& target, std::chrono::milliseconds limit = 10s) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    boost::system::error_code ec;
    boost::asio::write(socket_, boost::asio::buffer(request), ec);
    if (ec) return 0;
    std::string got;
    std::size_t end = std::string::npos;
    std::size_t length = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if ((end = got.find("\r\n\r\n")) != std::string::npos) {
        const auto at = got.find("Content-Length: ");
        length = at < end ? std::stoul(got.substr(at + 16)) : 0;
        if (got.size() >= end + 4 + length) break;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{socket_.native_handle(), POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return 0;
      char chunk[4096];
      const auto n = socket_.read_some(boost::asio::buffer(chunk), ec);
      if (ec) return 0;
      got.append(chunk, n);
    }
    return got.starts_with("HTTP/1.1 ") ? static_cast<unsigned>(std::stoul(got.substr(9, 3))) : 0;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
};

// The soft limit on open files of process `pid`, from /proc.
std::optional<std::size_t> open_files_limit(pid_t pid) {
  const std::string limits = quillow_testing::read_file("/proc/" + std::to_string(pid) + "/limits");
  const auto at = limits.find("Max open files");
  if (at == std::string::npos) return std::nullopt;
  return std::stoul(limits.substr(at + std::string_view("Max open files").size()));
}

// Connections and the files, attachments and watchers share the process's
// limit on open files. The program raises its soft limit as far as the hard
// limit lets it; where that stays low, it serves fewer connections at once,
// so that a crowd of idle keep-alive connections makes room for each fresh
// client instead of leaving the server unable to accept.
TEST(ServeProgram, FreshClientsAreAnsweredWhateverTheDescriptorLimit) {
  // The clients below are in this process: give it room for them.
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  own.rlim_cur = std::min<rlim_t>(own.rlim_max, 4096);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &own), 0);
  const rlim_t small = 160;
  const std::size_t crowd = 300;
  ASSERT_GT(own.rlim_cur, crowd + 64);

  struct Case {
    std::string name;
    std::string limits;
    // The soft limit the program runs with, and whether the first of the
    // crowd is still served at the end (none closed to make room).
    std::size_t soft;
    bool first_kept;
  } cases[] = {
      {"hard limit as low as the soft one",
       "ulimit -S -n " + std::to_string(small) + "; ulimit -H -n " + std::to_string(small), small,
       false},
      {"soft limit below the hard one", "ulimit -S -n " + std::to_string(small),
       std::min<std::size_t>(own.rlim_max, 1024 + 256), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerFolders folders;
    ServerProgram program(folders, c.limits);
    const auto port = program.serving_port();
    ASSERT_NE(port, 0) << program.err();
    EXPECT_EQ(open_files_limit(program.pid()), c.soft);

    std::vector<std::unique_ptr<KeptConnection>> connections;
    for (std::size_t i = 0; i < crowd; ++i) {
      connections.push_back(std::make_unique<KeptConnection>(port));
      ASSERT_EQ(connections.back()->ask("/api/none"), 404u) << "connection " << i << " unanswered";
    }
    KeptConnection fresh(port);
    EXPECT_EQ(fresh.ask("/api/none"), 404u);
    if (c.first_kept) {
      EXPECT_EQ(connections.front()->ask("/api/none"), 404u);
    }
    EXPECT_EQ(program.err().find("Too many open files"), std::string::npos) << program.err();
  }
}

// "Serving" means ready in every respect: when the caller is told, the
// descriptor limit the connections need is already in force (a reader of the
// process's limits that acts on the program's "serving" line saw the old one
// when the limit was raised only after it).
TEST(Serve, SaysStartedOnlyOnceTheDescriptorLimitIsRaised) {
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  const rlim_t wanted = api::descriptors_wanted(api::ServerOptions{});
  if (own.rlim_max != RLIM_INFINITY && own.rlim_max < wanted)
    GTEST_SKIP() << "the hard limit on open files is below " << wanted;
  own.rlim_cur = 160;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &own), 0);

  ServerFolders folders;
  std::promise<rlim_t> at_start;
  RunningServer server(folders.config(), [&] {
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    at_start.set_value(now.rlim_cur);
  });
  auto told = at_start.get_future();
  ASSERT_EQ(told.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(told.get(), wanted);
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

// The desktop shell's start-up probe takes the program on its port for this
// system's server only by this header.
TEST(Serve, TheSessionsListNamesThisSystemsServer) {
  ServerFolders folders;
  RunningServer server(folders.config(0));
  const auto answer = quillow_testing::http_get(server.port(), "/api/sessions");
  ASSERT_EQ(answer.status, 200u);
  EXPECT_EQ(std::string(answer.headers[std::string(quillow_server::server_header)]),
            "local.quillow");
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
