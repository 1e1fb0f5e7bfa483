/*
 * Tests building a Snapshot of a desktop data folder, and the generic Fresh cache. The Snapshot
 * tests write files into a temporary folder, call Snapshot::build, and check the file list, the
 * per-scope summaries, and where each file's errors end up. A faulty state file fails the whole
 * build, while configuration and preset errors are kept inside the snapshot. The Fresh tests drive
 * get with counting builder lambdas and call bump to mark a change. They show when a value is
 * reused or rebuilt, that a failure hides the older value, and that concurrent callers share one
 * build.
 */
#include "claude_desktop/snapshot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "claude_desktop/fresh.hpp"
#include "claude_desktop/scope.hpp"
#include "desktop_fixture.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_server::claude_desktop {
namespace {

namespace fs = std::filesystem;
namespace fx = quillow_tools::desktop_fixture;

// "account/org sessions lastActivityAt current?"
std::string summary_text(const contract::ScopeSummary& s) {
  // Renders one summary as "account/org count time", with "-" when there is no activity time and "
  // current" appended for current scopes, so whole lists compare as strings.
  return s.account_id.to_string() + "/" + s.org_id.to_string() + " " + std::to_string(s.sessions) +
         " " + (s.last_activity_at ? s.last_activity_at->text() : std::string("-")) +
         (s.current ? " current" : "");
}

// Keeps the summaries in their given order, so comparisons of the result also check sort order.
std::vector<std::string> summaries_text(const std::vector<contract::ScopeSummary>& list) {
  std::vector<std::string> out;
  for (const auto& s : list)
    out.push_back(summary_text(s));
  return out;
}

std::string scope_of(std::string_view account, std::string_view org) {
  return std::string(account) + "/" + std::string(org);
}

TEST(Snapshot, BuildsFromTheFixtureFolder) {
  quillow_testing::TempDir dir;
  fx::write_desktop_folder(dir.path());
  quillow_testing::LogCapture log;
  // DesktopPaths::under derives each file path from the temporary folder the fixture filled.
  auto snapshot = snapshot::Snapshot::build(paths::DesktopPaths::under(dir.path()));
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error().text();
  EXPECT_EQ(snapshot->files.size(), 6u);
  // The untitled session file counts; every org of the last known account is current.
  EXPECT_EQ(summaries_text(snapshot->summaries),
            (std::vector<std::string>{
                scope_of(fx::kAccount1, fx::kOrg2) + " 1 2025-12-06T05:51:40.000Z current",
                scope_of(fx::kAccount1, fx::kOrg1) + " 4 2025-12-06T05:50:00.000Z current",
                scope_of(fx::kAccount2, fx::kOrg3) + " 1 2025-11-24T16:00:00.000Z",
            }));
  // config holds its own success-or-error value, so a present configuration is checked apart from
  // the build succeeding.
  ASSERT_TRUE(snapshot->config.has_value());
  ASSERT_TRUE(snapshot->presets.has_value());
  // presets has two layers: the outer one holds a read error, and the inner one is empty when the
  // file is absent, as MissingFilesAndTheirMeaning shows.
  ASSERT_TRUE(snapshot->presets->has_value());
  EXPECT_EQ((*snapshot->presets)->by_account.size(), 1u);
}

// Starts from an empty temporary folder. session writes one file under
// claude-code-sessions/account/org/name, and build reads the folder through paths.
class SmallFolder : public testing::Test {
 protected:
  void session(std::string_view account, std::string_view org, std::string_view name,
               std::string_view body) {
    dir.write(fs::path("claude-code-sessions") / account / org / name, std::string(body));
  }
  std::expected<snapshot::Snapshot, json_file::ReadError> build() {
    return snapshot::Snapshot::build(paths);
  }
  quillow_testing::TempDir dir;
  // Declared after dir because members initialise in declaration order and this initialiser calls
  // dir.path().
  paths::DesktopPaths paths = paths::DesktopPaths::under(dir.path());
};

constexpr std::string_view kA = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr std::string_view kB = "bbbbbbbb-0000-4000-8000-000000000001";
constexpr std::string_view kOrg = "00000000-0000-4000-8000-000000000001";

// With nothing on disk the build still succeeds. It has no files or summaries, config holds a
// format error saying the file is missing, and absent presets are an empty optional rather than an
// error.
TEST_F(SmallFolder, MissingFilesAndTheirMeaning) {
  auto snapshot = build();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_TRUE(snapshot->files.empty());
  EXPECT_TRUE(snapshot->summaries.empty());
  ASSERT_FALSE(snapshot->config.has_value());
  EXPECT_EQ(snapshot->config.error(),
            json_file::ReadError::format(paths.config.string() + " is missing"));
  ASSERT_TRUE(snapshot->presets.has_value());
  EXPECT_FALSE(snapshot->presets->has_value());
}

// The state file lives at "config.json" (paths.state). Truncated JSON and an empty array each fail
// the build with the path prefixed to the message, and once "{}" is written the next build
// succeeds.
TEST_F(SmallFolder, AFaultyStateFileFailsTheBuildUntilRepaired) {
  session(kA, kOrg, "local_1.json", R"({"sessionId":"s","lastActivityAt":1})");
  dir.write("config.json", "{\"lastKnownAccountUuid\":");
  auto failed = build();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(),
            paths.state.string() + ": EOF while parsing a value at line 1 column 24");
  dir.write("config.json", "[]");
  EXPECT_EQ(
      build().error().text(),
      paths.state.string() +
          ": invalid length 0, expected struct DesktopState with 1 element at line 1 column 2");
  dir.write("config.json", "{}");
  EXPECT_TRUE(build().has_value());
}

// claude_desktop_config.json is paths.config and ccd-session-presets.json is paths.presets. Their
// read errors carry the path but leave the build successful.
TEST_F(SmallFolder, ConfigurationAndPresetErrorsAreKeptNotFatal) {
  dir.write("claude_desktop_config.json", "[]");
  dir.write("ccd-session-presets.json",
            R"({"byAccount":{"a":{"presets":[{"id":"e","name":"n"}]}}})");
  auto snapshot = build();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(
      snapshot->config.error().text(),
      paths.config.string() +
          ": invalid length 0, expected struct DesktopConfig with 1 element at line 1 column 2");
  ASSERT_FALSE(snapshot->presets.has_value());
  EXPECT_EQ(snapshot->presets.error().text(),
            paths.presets.string() + ": missing field `target` at line 1 column 51");
}

TEST_F(SmallFolder, SummariesCountTimesAndCurrentAccount) {
  struct Case {
    const char* state;
    std::vector<std::string> expected;
  };
  session(kB, kOrg, "local_1.json", R"({"sessionId":"1","lastActivityAt":2000})");
  session(kB, kOrg, "local_2.json", R"({"sessionId":"2","lastActivityAt":1000.9})");
  // Equal latest times: the scope whose folders sort first by bytes comes first.
  session(kA, kOrg, "local_3.json", R"({"sessionId":"3","lastActivityAt":2000.5})");
  // lastActivityAt is in milliseconds since the epoch. B has 2 sessions and its latest time is
  // 2000. A's 2000.5 also shows as 00:00:02.000, and the comment above treats the two as equal, so
  // A's aaaaaaaa folder sorts first.
  const std::string a = scope_of(kA, kOrg) + " 1 1970-01-01T00:00:02.000Z";
  const std::string b = scope_of(kB, kOrg) + " 2 1970-01-01T00:00:02.000Z";
  // A null state removes the file. Only the exact lowercase uuid text marks B current. Upper case,
  // braces, or a null account mark nothing current.
  const Case cases[] = {
      {nullptr, {a, b}},
      {R"({"lastKnownAccountUuid":"bbbbbbbb-0000-4000-8000-000000000001"})", {a, b + " current"}},
      {R"({"lastKnownAccountUuid":"BBBBBBBB-0000-4000-8000-000000000001"})", {a, b}},
      {R"({"lastKnownAccountUuid":"{bbbbbbbb-0000-4000-8000-000000000001}"})", {a, b}},
      {R"({"lastKnownAccountUuid":null})", {a, b}},
  };
  for (const auto& c : cases) {
    if (c.state != nullptr) {
      dir.write("config.json", c.state);
    } else {
      // fs::remove returns false rather than failing when the file is already absent, so the first
      // case works from a fresh folder.
      fs::remove(paths.state);
    }
    auto snapshot = build();
    ASSERT_TRUE(snapshot.has_value());
    // Labels a failure with the state text, or "none" when the file was removed.
    EXPECT_EQ(summaries_text(snapshot->summaries), c.expected) << (c.state ? c.state : "none");
  }
}

// ---- The cache.

struct Counted {
  // build records which call produced the value, so a reused value can be told from a new build.
  int build = 0;
};

// Without set_watched, get calls the builder on every call.
TEST(Fresh, UnwatchedBuildsEveryCall) {
  fresh::Fresh<Counted> cache;
  int builds = 0;
  auto build = [&]() -> std::expected<Counted, std::string> { return Counted{++builds}; };
  auto first = cache.get(build);
  auto second = cache.get(build);
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*first)->build, 1);
  EXPECT_EQ((*second)->build, 2);
}

// Once watched, get reuses one value until bump. After bump the builder runs again, while earlier
// shared pointers still hold build 1.
TEST(Fresh, WatchedBuildsOncePerGeneration) {
  fresh::Fresh<Counted> cache;
  cache.set_watched();
  int builds = 0;
  auto build = [&]() -> std::expected<Counted, std::string> { return Counted{++builds}; };
  auto first = cache.get(build);
  auto again = cache.get(build);
  ASSERT_TRUE(first && again);
  // Equal pointers show that the same object was handed out twice, not a second build.
  EXPECT_EQ(first->get(), again->get());
  cache.bump();
  auto after = cache.get(build);
  EXPECT_EQ((*after)->build, 2);
  EXPECT_EQ((*first)->build, 1);  // the first caller's value is untouched
}

// A bump during a build makes its result stale at once. That result is still returned to this
// caller, but the next get builds again.
TEST(Fresh, AChangeDuringABuildMakesTheNextCallBuildAgain) {
  fresh::Fresh<Counted> cache;
  cache.set_watched();
  int builds = 0;
  auto during = cache.get([&]() -> std::expected<Counted, std::string> {
    cache.bump();
    return Counted{++builds};
  });
  EXPECT_EQ((*during)->build, 1);
  auto next = cache.get([&]() -> std::expected<Counted, std::string> { return Counted{++builds}; });
  EXPECT_EQ((*next)->build, 2);
}

// After bump, a failing builder's error is returned on every get and the build is retried each
// time; build 1 is never handed out again. An exception from the builder propagates out of get,
// and the next successful build still yields 2.
TEST(Fresh, AFailedBuildReturnsItsErrorAndKeepsTheOldValueUnreturned) {
  fresh::Fresh<Counted> cache;
  cache.set_watched();
  int builds = 0;
  bool fail = false;
  auto build = [&]() -> std::expected<Counted, std::string> {
    if (fail) return std::unexpected(std::string("broken"));
    return Counted{++builds};
  };
  auto first = cache.get(build);
  cache.bump();
  fail = true;
  EXPECT_EQ(cache.get(build).error(), "broken");
  EXPECT_EQ(cache.get(build).error(), "broken");  // tried again, old value not handed out
  EXPECT_THROW(cache.get([]() -> std::expected<Counted, std::string> {
    throw std::runtime_error("cut short");
  }),
               std::runtime_error);
  fail = false;
  EXPECT_EQ((*cache.get(build))->build, 2);
}

// Each round, eight threads call get together. The 20 ms sleep keeps the build running while the
// others arrive. All threads must get the same pointer, so the build count rises by exactly one
// per round.
TEST(Fresh, ConcurrentReadersShareOneBuild) {
  fresh::Fresh<Counted> cache;
  cache.set_watched();
  std::atomic<int> builds = 0;
  auto build = [&]() -> std::expected<Counted, std::string> {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Counted{++builds};
  };
  for (int round = 0; round < 3; ++round) {
    std::vector<std::shared_ptr<const Counted>> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
      // Each thread writes only its own slot, and seen is sized before any thread starts, so it
      // never reallocates during the writes.
      threads.emplace_back([&, t] { seen[t] = *cache.get(build); });
    }
    for (auto& t : threads)
      t.join();
    for (const auto& s : seen)
      EXPECT_EQ(s.get(), seen[0].get());
    EXPECT_EQ(builds.load(), round + 1);
    // bump ends the round, so the next round's callers must build again.
    cache.bump();
  }
}

}  // namespace
}  // namespace quillow_server::claude_desktop
