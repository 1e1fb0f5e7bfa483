#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "single_instance.hpp"
#include "testing/eventually.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_desktop::platform {
namespace {

using Outcome = SingleInstance::Outcome;

// A socket file nobody listens on any more, as a crashed instance leaves it.
void leave_stale_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
}

TEST(SingleInstance, ASecondLaunchHandsItsArgumentsToTheFirst) {
  quillow_testing::TempDir dir;
  const auto path = (dir.path() / "si.sock").string();
  auto first = SingleInstance::acquire(path, {"velquin"}, "/");
  ASSERT_EQ(first.outcome(), Outcome::listening);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::mutex m;
  std::vector<std::string> received;
  first.serve([&](std::vector<std::string> args, std::string cwd) {
    std::lock_guard lock(m);
    for (auto& a : args)
      received.push_back(a);
    received.push_back("cwd=" + cwd);
  });
  auto second = SingleInstance::acquire(path, {"velquin", "--hidden", ""}, "/work dir");
  EXPECT_EQ(second.outcome(), Outcome::handed_over);
  EXPECT_TRUE(quillow_testing::eventually([&] {
    std::lock_guard lock(m);
    return received == std::vector<std::string>{"velquin", "--hidden", "", "cwd=/work dir"};
  }));
}

TEST(SingleInstance, AStaleSocketOfOursIsReplaced) {
  quillow_testing::TempDir dir;
  const auto path = (dir.path() / "si.sock").string();
  leave_stale_socket(path);
  auto guard = SingleInstance::acquire(path, {"velquin"}, "/");
  EXPECT_EQ(guard.outcome(), Outcome::listening);
}

TEST(SingleInstance, APathThatIsNotOurSocketIsLeftAloneAndTheGuardSkipped) {
  quillow_testing::TempDir dir;
  const auto file = dir.write("si.sock", "not a socket");
  auto guard = SingleInstance::acquire(file.string(), {"velquin"}, "/");
  EXPECT_EQ(guard.outcome(), Outcome::skipped);
  EXPECT_EQ(quillow_testing::read_file(file), "not a socket");

  if (::getuid() == 0) {
    // Someone else's socket (made here by root on their behalf).
    const auto other = (dir.path() / "other.sock").string();
    leave_stale_socket(other);
    ASSERT_EQ(::chown(other.c_str(), 4242, 4242), 0);
    auto skipped = SingleInstance::acquire(other, {"velquin"}, "/");
    EXPECT_EQ(skipped.outcome(), Outcome::skipped);
    EXPECT_EQ(skipped.reason(), "it belongs to another user");
    struct stat st {};
    EXPECT_EQ(::lstat(other.c_str(), &st), 0) << "someone else's socket was removed";
  }
}

}  // namespace
}  // namespace quillow_desktop::platform
