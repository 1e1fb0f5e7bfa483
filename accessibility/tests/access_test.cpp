// The access sentence names the application from the executable's path.

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>

#include "macos_ax/access.hpp"

namespace {

// Pairs one path with the name application_name must give for it; nullopt means the executable's
// path could not be read.
struct NameCase {
  std::optional<std::filesystem::path> executable;
  std::string name;
};

class ApplicationName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ApplicationName, ComesFromTheNearestAppFolderElseTheFileName) {
  EXPECT_EQ(macos_ax::application_name(GetParam().executable), GetParam().name);
}

// Covers each step of the rule: a bundle folder above the file, the nearer of two bundles, the
// file itself ending in ".app", no bundle at all, and ".app" alone giving the empty name. It also
// covers a name lacking the full suffix, a bundle name that is not UTF-8 falling back to the file
// name, and both fallbacks to "this app".
INSTANTIATE_TEST_SUITE_P(
    Paths, ApplicationName,
    ::testing::Values(
        NameCase{"/Applications/Velquin.app/Contents/MacOS/velquin", "Velquin"},
        NameCase{"/Applications/Outer.app/Inner.app/Contents/MacOS/x", "Inner"},
        NameCase{"/opt/Foo.app", "Foo"},                              // the file itself
        NameCase{"/usr/local/bin/velquin-server", "velquin-server"},  // no bundle above
        NameCase{"/srv/.app/bin/tool", ""},                           // ".app" is four bytes
        NameCase{"/srv/app/bin/x.ap", "x.ap"},
        NameCase{std::filesystem::path("/opt/Bad\xff.app/bin/tool"), "tool"},  // not UTF-8
        NameCase{std::filesystem::path("/opt/bin/tool\xff"), "this app"},
        NameCase{"/", "this app"},             // no file name
        NameCase{std::nullopt, "this app"}));  // no path at all

TEST(AccessSentence, HasTheArrowsAndNoFullStop) {
  EXPECT_EQ(macos_ax::access_sentence("Velquin", "type into Claude Desktop"),
            "Velquin needs Accessibility access to type into Claude Desktop: turn it on in "
            "System Settings \u2192 Privacy & Security \u2192 Accessibility");
}

TEST(AccessSentence, NamesThisTestProgramOnLinux) {
  char buffer[PATH_MAX];
  // readlink writes no terminating zero, so only the first n bytes are used.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  const std::string own = std::filesystem::path(std::string(buffer, n)).filename().string();
  EXPECT_EQ(macos_ax::needs_access("act in Claude Desktop"),
            macos_ax::access_sentence(own, "act in Claude Desktop"));
  // Depends on the file name the build gives this test binary.
  EXPECT_EQ(own, "macos_ax_tests");
}

}  // namespace
