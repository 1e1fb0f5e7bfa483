// The whole road of an update against a local release host over HTTPS: the
// manifest, the download, the signature, the replaced executable and the
// restart, with the shell's windows, menu item, pages and exec recorded.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fakes.hpp"
#include "release_host.hpp"
#include "signing.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/unwritable.hpp"
#include "updates/manifest.hpp"
#include "updates/updater.hpp"
#include "updates/updates.hpp"

namespace quillow_desktop::updates {
namespace {

using testing::FakeShell;

// The two programs differ only in the version they print, so running the executable shows which
// one is in place.
const std::string old_program = "#!/bin/sh\necho velquin 0.6.0\n";
const std::string new_program = "#!/bin/sh\necho velquin 0.6.1\n";

// Runs the executable through the shell and collects all of its output. The result is empty when
// popen fails.
std::string run_program(const std::filesystem::path& program) {
  std::string out;
  FILE* pipe = ::popen(program.c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe))
    out += buffer;
  ::pclose(pipe);
  return out;
}

class UpdateFromHost : public ::testing::Test {
 protected:
  // Each test gets fresh keys and a fresh app folder holding only the old executable with mode
  // 0755. old_sha_ is the hash that every refused update must leave unchanged.
  void SetUp() override {
    key_ = testing::make_key_pair(keys_.path(), "release");
    other_ = testing::make_key_pair(keys_.path(), "other");
    executable_ = app_.write("velquin", old_program);
    std::filesystem::permissions(executable_, std::filesystem::perms(0755));
    old_sha_ = testing::sha256_of_file(executable_);
  }

  // Puts `program` on the host as the release, signed with `key`, and a
  // manifest naming `version` at `url` (the release's own address by default).
  void publish(const std::string& version, const std::string& program, const testing::KeyPair& key,
               std::string url = "") {
    // The release is signed as a copy in a temporary folder of its own, so the ".minisig" file
    // sign writes beside it stays out of the host's root.
    const auto release = host_.root() / "velquin-release";
    quillow_testing::TempDir signing_dir;
    const auto signed_copy = signing_dir.write("velquin-release", program);
    const auto signature = testing::sign(key, signed_copy, false, "version:" + version);
    // When served_bytes_ is set, the host serves those bytes while the signature still covers
    // program; this is how a tampered download is made.
    write_file(release, served_bytes_.empty() ? program : served_bytes_);
    if (url.empty()) url = host_.url("/velquin-release");
    // The platform key is this_platform(), so the updater finds a release for the machine it runs
    // on. The signature file's whole text goes Base64-encoded into the signature field.
    write_file(host_.root() / "latest.json",
               fmt::format(R"({{"version":"{}","notes":"n","pub_date":"2026-12-14T10:00:00Z",)"
                           R"("platforms":{{"{}":{{"url":"{}","signature":"{}"}}}}}})",
                           version, this_platform(), url, testing::base64(signature)));
  }

  // Writes the bytes in binary mode, replacing any earlier file at the path.
  static void write_file(const std::filesystem::path& path, const std::string& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }

  // The config names the host's manifest, the release key, the running version 0.6.0, the
  // executable to replace and this platform. With trust_host false the host's certificate is left
  // out, so the TLS check has no authority for it.
  UpdaterConfig config(bool trust_host = true) const {
    return UpdaterConfig{host_.url("/latest.json"),
                         key_.public_base64,
                         "0.6.0",
                         executable_,
                         std::string(this_platform()),
                         trust_host ? std::optional(host_.authority()) : std::nullopt};
  }

  // Lists the app folder so tests can check that no leftover download or other file stays beside
  // the executable.
  std::vector<std::string> app_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(app_.path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  testing::ReleaseHost host_;
  quillow_testing::TempDir keys_;
  quillow_testing::TempDir app_;
  testing::KeyPair key_, other_;
  std::filesystem::path executable_;
  std::string old_sha_;
  // When set, the host serves these bytes instead of the signed program.
  std::string served_bytes_;
  SteadyClock clock_;
};

// The published version equals the running one, so it is not newer. Only the manifest is fetched,
// as the single logged request shows.
TEST_F(UpdateFromHost, NoNewerReleaseLeavesTheExecutable) {
  publish("0.6.0", new_program, key_);
  quillow_testing::LogCapture log;
  FakeShell shell;
  Updater updater(config());
  Cycle cycle(shell, updater, clock_, {"0.6.0", {executable_.string()}, executable_});
  cycle.check_once();
  EXPECT_EQ(shell.item_text(), "Up to Date (0.6.0)");
  EXPECT_EQ(testing::sha256_of_file(executable_), old_sha_);
  EXPECT_TRUE(log.messages().empty());
  EXPECT_EQ(host_.requests(), (std::vector<std::string>{"GET /latest.json 200"}));
}

TEST_F(UpdateFromHost, RefusedReleasesWarnAndChangeNothing) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    bool trust_host;
    std::string warning_part;
  };
  const std::vector<Case> cases = {
      {"a flipped byte",
       [&] {
         served_bytes_ = new_program;
         served_bytes_[12] ^= 0x01;
         publish("0.6.1", new_program, key_);
         served_bytes_.clear();
       },
       true, "the release's signature does not verify"},
      {"another key", [&] { publish("0.6.1", new_program, other_); }, true,
       "the release is signed with another key"},
      {"an http download address",
       [&] { publish("0.6.1", new_program, key_, "http://127.0.0.1:1/velquin-release"); }, true,
       "the download address is not HTTPS: http://127.0.0.1:1/velquin-release"},
      {"a redirect to http",
       [&] {
         // The manifest's address is HTTPS, but the host answers it with a 302 to plain http.
         // libcurl refuses the http protocol at the redirect, so the download fails there.
         publish("0.6.1", new_program, key_, host_.url("/moved"));
         host_.redirect("/moved", "http://127.0.0.1:1/velquin-release");
       },
       true, "/moved: Protocol \"http\" not supported or disabled in libcurl"},
      {"a host whose certificate no authority vouches for",
       [&] { publish("0.6.1", new_program, key_); }, false, "SSL certificate problem"},
      {"a release the host does not have",
       [&] { publish("0.6.1", new_program, key_, host_.url("/missing")); }, true,
       "/missing: HTTP status 404"},
      {"a manifest over 1 MiB",
       [&] { write_file(host_.root() / "latest.json", std::string(1024 * 1024 + 1, ' ')); }, true,
       "/latest.json: the answer is larger than 1048576 bytes"},
  };
  // The cases run in order on one host and share latest.json, so each arrange step rewrites it
  // before its check. Every refusal must log exactly one warning and leave the executable, the
  // folder, the menu and the pages untouched.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    quillow_testing::LogCapture log;
    FakeShell shell;
    shell.open_window("main");
    Updater updater(config(c.trust_host));
    Cycle cycle(shell, updater, clock_, {"0.6.0", {executable_.string()}, executable_});
    cycle.check_once();
    const auto messages = log.messages();
    // There is one message per case, beginning with the common prefix and holding the case's cause
    // somewhere inside.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("update not installed: ")) << messages[0];
    EXPECT_NE(messages[0].find(c.warning_part), std::string::npos) << messages[0];
    EXPECT_EQ(testing::sha256_of_file(executable_), old_sha_);
    EXPECT_EQ(app_folder(), std::vector<std::string>{"velquin"});
    EXPECT_TRUE(shell.item_texts().empty());
    EXPECT_TRUE(shell.emits().empty());
    EXPECT_EQ(cycle.installed(), std::nullopt);
  }
}

TEST_F(UpdateFromHost, WithoutAWindowTheReleaseReplacesTheProgramAndRestartsHidden) {
  publish("0.6.1", new_program, key_);
  quillow_testing::LogCapture log;
  FakeShell shell;
  Updater updater(config());
  Cycle cycle(shell, updater, clock_,
              {"0.6.0", {executable_.string(), "--hidden", "--hidden"}, executable_});
  cycle.check_once();
  EXPECT_TRUE(log.messages().empty());

  EXPECT_EQ(testing::sha256_of_file(executable_),
            testing::sha256_of_file(host_.root() / "velquin-release"));
  struct stat info {};
  ASSERT_EQ(::stat(executable_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_EQ(run_program(executable_), "velquin 0.6.1\n");
  EXPECT_EQ(app_folder(), std::vector<std::string>{"velquin"});

  // The exec runs only when the shell's main tasks run. releases() reports a single release along
  // with the single exec.
  shell.run_main_tasks();
  ASSERT_EQ(shell.execs().size(), 1u);
  EXPECT_EQ(shell.releases(), 1);
  EXPECT_EQ(shell.execs()[0].program, executable_);
  EXPECT_EQ(shell.execs()[0].args, (std::vector<std::string>{executable_.string(), "--hidden"}));
}

// With a window open, the new program is already in place but the restart waits. The menu item
// offers it, and the pages get an "update-installed" event with the version as a JSON string.
TEST_F(UpdateFromHost, WithAWindowTheMenuAndThePagesOfferARestartAndClosingItRestarts) {
  publish("0.6.1", new_program, key_);
  FakeShell shell;
  shell.open_window("main");
  Updater updater(config());
  Cycle cycle(shell, updater, clock_, {"0.6.0", {executable_.string()}, executable_});
  cycle.check_once();
  EXPECT_EQ(shell.item_text(), "Restart to Update (0.6.1)");
  ASSERT_EQ(shell.emits().size(), 1u);
  EXPECT_EQ(shell.emits()[0].event, "update-installed");
  EXPECT_EQ(shell.emits()[0].payload, "\"0.6.1\"");
  EXPECT_EQ(run_program(executable_), "velquin 0.6.1\n");
  // No task is queued until the window closes.
  EXPECT_EQ(shell.pending_tasks(), 0u);

  // After on_close_requested, closing the window runs the restart, whose arguments gain --hidden.
  cycle.on_close_requested("main");
  shell.close_window("main");
  shell.run_main_tasks();
  ASSERT_EQ(shell.execs().size(), 1u);
  EXPECT_EQ(shell.execs()[0].args, (std::vector<std::string>{executable_.string(), "--hidden"}));
}

TEST_F(UpdateFromHost, AFolderThatCannotBeWrittenGivesTheUpdaterError) {
  publish("0.6.1", new_program, key_);
  // Unwritable locks the app folder for this scope. When the environment does not allow the lock,
  // the test is skipped.
  quillow_testing::Unwritable locked(app_.path());
  if (!locked.made()) GTEST_SKIP() << "the folder cannot be locked here";
  quillow_testing::LogCapture log;
  FakeShell shell;
  Updater updater(config());
  Cycle cycle(shell, updater, clock_, {"0.6.0", {executable_.string()}, executable_});
  cycle.check_once();
  const auto messages = log.messages();
  ASSERT_EQ(messages.size(), 1u);
  // The one message names the executable and says it cannot be replaced, and no exec follows.
  EXPECT_TRUE(messages[0].starts_with("update not installed: " + executable_.string() +
                                      " cannot be replaced: "))
      << messages[0];
  EXPECT_EQ(testing::sha256_of_file(executable_), old_sha_);
  EXPECT_TRUE(shell.execs().empty());
}

}  // namespace
}  // namespace quillow_desktop::updates
