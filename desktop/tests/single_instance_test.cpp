/*
 * Checks SingleInstance::acquire on a Unix-domain socket path inside a temporary directory. The
 * first caller listens, and hands the arguments and working directory of later launches to the
 * callback given to serve, which runs off the test thread. A later caller hands its own over and
 * comes back handed_over. A stale socket is replaced, while a plain file or another user's socket
 * is left in place and the guard skipped. A launch is answered only after the serving callback
 * returns, and a listener that ends without answering lets the launch become the instance.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "single_instance.hpp"
#include "testing/eventually.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_desktop::platform {
namespace {

using Outcome = SingleInstance::Outcome;

// A socket file nobody listens on any more, as a crashed instance leaves it.
void leave_stale_socket(const std::string& path) {
  // The socket is bound but never listened on, then closed, so its file stays on disk and a
  // connect to it is refused, as after a crash.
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
  // The socket file must carry mode 0600, so only its owner can connect.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::mutex m;
  std::vector<std::string> received;
  first.serve([&](std::vector<std::string> args, std::string cwd) {
    std::lock_guard lock(m);
    for (auto& a : args)
      received.push_back(a);
    received.push_back("cwd=" + cwd);
  });
  // The empty argument and the space in the directory check that both survive the handover
  // unchanged.
  auto second = SingleInstance::acquire(path, {"velquin", "--hidden", ""}, "/work dir");
  EXPECT_EQ(second.outcome(), Outcome::handed_over);
  // The callback runs on the serving thread, so the test polls under the same mutex the callback
  // takes.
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

  // Giving a file to another user needs root, so this half only runs as root.
  if (::getuid() == 0) {
    // Someone else's socket (made here by root on their behalf).
    const auto other = (dir.path() / "other.sock").string();
    leave_stale_socket(other);
    ASSERT_EQ(::chown(other.c_str(), 4242, 4242), 0);
    auto skipped = SingleInstance::acquire(other, {"velquin"}, "/");
    EXPECT_EQ(skipped.outcome(), Outcome::skipped);
    EXPECT_EQ(skipped.reason(), "it belongs to another user");
    struct stat st {};
    // A successful lstat shows the file still exists after the skipped acquire.
    EXPECT_EQ(::lstat(other.c_str(), &st), 0) << "someone else's socket was removed";
  }
}

// The launch learns that it was handed over only once the instance has
// taken it: had the instance ended in between (it was quitting), the launch
// would have ended too, and nothing would run.
TEST(SingleInstance, ALaunchIsAnsweredOnlyOnceTheInstanceHasTakenIt) {
  quillow_testing::TempDir dir;
  const auto path = (dir.path() / "si.sock").string();
  auto first = SingleInstance::acquire(path, {"velquin"}, "/");
  ASSERT_EQ(first.outcome(), Outcome::listening);
  std::atomic<bool> taking = false;
  std::promise<void> taken;
  auto taken_future = taken.get_future().share();
  // The serving thread outlives the test: it keeps its own handle.
  first.serve([&taking, taken_future](std::vector<std::string>, std::string) {
    taking = true;
    // Holds the serving callback until the test fulfils the promise, so the launch cannot be
    // answered before then.
    taken_future.wait();
  });

  auto second = std::async(std::launch::async, [&] {
    return SingleInstance::acquire(path, {"velquin"}, "/").outcome();
  });
  ASSERT_TRUE(quillow_testing::eventually([&] { return taking.load(); }));
  // Still unanswered 300 ms after the callback began shows that acquire waits for the callback to
  // return.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  taken.set_value();
  EXPECT_EQ(second.get(), Outcome::handed_over);
}

// An instance that ends as a launch reaches it, without answering: the
// launch becomes the instance.
TEST(SingleInstance, ALaunchWhoseInstanceEndsUnansweredBecomesTheInstance) {
  quillow_testing::TempDir dir;
  const auto path = (dir.path() / "si.sock").string();
  // A bare listener stands in for an instance that accepts the launch, reads until the launch's
  // side of the stream ends, then closes both sockets without writing a reply.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  std::thread ending([listener] {
    const int fd = ::accept(listener, nullptr, nullptr);
    char buffer[256];
    while (fd >= 0 && ::recv(fd, buffer, sizeof(buffer), 0) > 0) {
    }
    ::close(listener);
    if (fd >= 0) ::close(fd);
  });

  auto launch = SingleInstance::acquire(path, {"velquin"}, "/");
  // Joined first so that the listener has closed before the outcome is read; the failure message
  // shows the reason.
  ending.join();
  EXPECT_EQ(launch.outcome(), Outcome::listening) << launch.reason();
}

}  // namespace
}  // namespace quillow_desktop::platform
