/*
 * Starts the HTTPS fixture script as a python3 child process and waits for it to write a ready
 * file holding its port and certificate path. The destructor stops the child with SIGTERM and
 * reaps it. Requests are read back from the script's access log, and redirects are set by writing
 * a JSON file under the served folder.
 */
#include "release_host.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fmt/format.h>
#include <sstream>

#include "json/reader.hpp"
#include "testing/eventually.hpp"

// posix_spawnp takes the environment as an argument; environ hands the script this process's own.
extern char** environ;

namespace quillow_desktop::updates::testing {

ReleaseHost::ReleaseHost() {
  std::filesystem::create_directories(root());
  const auto ready = dir_.path() / "ready.json";
  std::vector<std::string> args = {
      "python3", VELQUIN_UPDATE_FIXTURE,
      "--root",  root().string(),
      "--log",   (dir_.path() / "access.log").string(),
      "--ready", ready.string(),
  };
  std::vector<char*> argv;
  for (auto& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  // On a setup problem a failure is added but the constructor still returns, with port_ left at
  // zero, so the test goes on and fails its own checks.
  if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "the release host cannot start";
    // With pid_ at -1, the destructor skips kill and waitpid.
    pid_ = -1;
    return;
  }
  // Making the certificate takes a moment on a loaded machine.
  if (!quillow_testing::eventually([&] { return std::filesystem::exists(ready); },
                                   std::chrono::seconds(60))) {
    ADD_FAILURE() << "the release host did not get ready";
    return;
  }
  const auto info = quillow_server::json::parse(quillow_testing::read_file(ready));
  if (!info || !info->is_object()) {
    ADD_FAILURE() << "the release host wrote no port";
    return;
  }
  // A missing or non-integer port becomes 0 through value_or.
  port_ = static_cast<int>(info->as_object().find("port")->as_i64().value_or(0));
  authority_ = info->as_object().find("authority")->as_string();
}

ReleaseHost::~ReleaseHost() {
  // waitpid after SIGTERM reaps the child so no zombie is left behind.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string ReleaseHost::url(const std::string& path) const {
  // The address is always loopback with the port read from the ready file.
  return fmt::format("https://127.0.0.1:{}{}", port_, path);
}

void ReleaseHost::redirect(const std::string& path, const std::string& location) const {
  // Each call rewrites the whole file, so only the latest redirect stands.
  dir_.write("www/redirects.json", fmt::format(R"({{"{}": "{}"}})", path, location));
}

std::vector<std::string> ReleaseHost::requests() const {
  std::vector<std::string> lines;
  // Each log line is one request, in the "GET /path STATUS" form the header names.
  std::istringstream in(quillow_testing::read_file(dir_.path() / "access.log"));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

}  // namespace quillow_desktop::updates::testing
