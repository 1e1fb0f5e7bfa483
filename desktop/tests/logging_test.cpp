#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "folders.hpp"
#include "log/log.hpp"
#include "logging.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_desktop::logging {
namespace {

// Runs `body` in a child process that sets up the shell's logging, logs, says
// so through a pipe and then waits to be killed; kills it with SIGKILL, so
// nothing gets a chance to flush at exit.
template <typename Body>
void log_then_get_killed(const platform::Folders& folders, Body body) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The standard output sink would only add noise to the test's output.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    start(folders);
    body();
    const char done = 1;
    (void)!::write(ready[1], &done, 1);
    for (;;)
      ::pause();
  }
  ::close(ready[1]);
  char done = 0;
  const auto got = ::read(ready[0], &done, 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(got, 1) << "the child ended before it logged";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(Logging, WarningsAndErrorsAreInTheFileWhenTheProcessIsKilledRightAfter) {
  quillow_testing::TempDir dir;
  const platform::Folders folders{dir.path() / "data", dir.path() / "state" / "local.quillow",
                                  dir.path() / "cache", dir.path() / "autostart", std::nullopt};
  log_then_get_killed(folders, [] {
    quillow_server::log::logger("quillow_desktop::window")
        ->warn("window for {} not opened: {}", "http://127.0.0.1:4317/", "no display");
    quillow_server::log::logger("quillow_server::api::error")->error("disk full");
    quillow_server::log::logger("quillow_desktop::tray")->info("below the level: never written");
  });
  const auto text = quillow_testing::read_file(log_file(folders));
  EXPECT_NE(text.find("window for http://127.0.0.1:4317/ not opened: no display"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("disk full"), std::string::npos) << text;
  EXPECT_EQ(text.find("below the level"), std::string::npos) << text;
}

TEST(Logging, TheFileIsInTheLogFolderAndAddsToWhatAnEarlierRunWrote) {
  quillow_testing::TempDir dir;
  const platform::Folders folders{dir.path() / "data", dir.path() / "state" / "local.quillow",
                                  dir.path() / "cache", dir.path() / "autostart", std::nullopt};
  EXPECT_EQ(log_file(folders), dir.path() / "state" / "local.quillow" / "velquin.log");
  for (const auto* run : {"first run", "second run"})
    log_then_get_killed(folders,
                        [run] { quillow_server::log::logger("quillow_server")->warn("{}", run); });
  const auto text = quillow_testing::read_file(log_file(folders));
  EXPECT_NE(text.find("first run"), std::string::npos) << text;
  EXPECT_NE(text.find("second run"), std::string::npos) << text;
}

}  // namespace
}  // namespace quillow_desktop::logging
