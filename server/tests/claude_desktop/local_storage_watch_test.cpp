#include "claude_desktop/local_storage_watch.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "changes/changes.hpp"
#include "claude_desktop/chapters.hpp"
#include "claude_desktop/unread_marks.hpp"
#include "desktop_fixture.hpp"
#include "testing/eventually.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_server::claude_desktop::local_storage_watch {
namespace {

namespace fs = std::filesystem;
namespace fx = quillow_tools::desktop_fixture;
using unread_marks::UnreadMarks;

constexpr std::string_view kUnreadA = R"({"state":{"unreadIds":["a"]}})";
constexpr std::string_view kUnreadB = R"({"state":{"unreadIds":["b"],"explicitUnreadIds":["c"]}})";
constexpr std::string_view kChapters =
    R"({"state":{"bySession":{"s":{"userChapters":[{"id":"u","afterId":"m","title":"T \u2713"}]}}}})";

// Counts the messages a receiver got so far.
int drain(changes::Receiver& receiver) {
  int n = 0;
  while (receiver.try_recv())
    ++n;
  return n;
}

class Reload : public testing::Test {
 protected:
  Reload() {
    // Copies go to a folder of this test's own, so they can be counted.
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) old_tmpdir_ = old;
    fs::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    unread->set_write_text("local storage item lock");
    chapters->set_write_text("local storage item lock");
  }
  ~Reload() override {
    if (old_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  void write(const std::vector<fx::Item>& logged) {
    fs::remove_all(db);
    fx::write_leveldb(db, {}, logged);
  }
  static fx::Item unread_item(std::string_view json) {
    return {fx::item_key(fx::kUnreadItem), fx::latin1_value(json)};
  }
  static fx::Item chapters_item(std::string_view json) {
    return {fx::item_key(fx::kChaptersItem), fx::utf16_value(json)};
  }
  void reload_now() { reload(db, items, notify); }
  std::size_t copies_left() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(tmp), fs::directory_iterator()));
  }

  quillow_testing::TempDir dir;
  fs::path db = dir.path() / "Local Storage" / "leveldb";
  fs::path tmp = dir.path() / "tmp";
  changes::Changes changes{"changed"};
  changes::Receiver receiver = changes.subscribe();
  std::function<void()> notify = [this] { changes.notify(); };
  std::shared_ptr<sync::SharedMutex<UnreadMarks>> unread =
      std::make_shared<sync::SharedMutex<UnreadMarks>>("unread marks lock");
  std::shared_ptr<sync::SharedMutex<chapters::ChaptersMap>> chapters =
      std::make_shared<sync::SharedMutex<chapters::ChaptersMap>>("chapters lock");
  Items items{
      std::make_shared<StoredItem<UnreadMarks>>("epitaxy-unread-v1", &UnreadMarks::load, unread),
      std::make_shared<StoredItem<chapters::ChaptersMap>>("epitaxy-chapters-v2", &chapters::load,
                                                          chapters)};

 private:
  std::optional<std::string> old_tmpdir_;
};

TEST_F(Reload, ChangedValuesNotifyOnceAndUnchangedOnesNotAtAll) {
  write({unread_item(kUnreadA), chapters_item(kChapters)});
  reload_now();
  EXPECT_EQ(drain(receiver), 1);
  EXPECT_EQ(unread->read()->unread, std::unordered_set<std::string>{"a"});
  EXPECT_EQ(chapters->read()->at("s").user_chapters.at(0).title, "T \u2713");
  EXPECT_EQ(copies_left(), 0u);

  reload_now();
  EXPECT_EQ(drain(receiver), 0);

  write({unread_item(kUnreadB), chapters_item(kChapters)});
  reload_now();
  EXPECT_EQ(drain(receiver), 1);
  EXPECT_EQ(unread->read()->explicit_unread, std::unordered_set<std::string>{"c"});

  // An absent item is an empty value, and that is a change.
  write({unread_item(kUnreadB)});
  reload_now();
  EXPECT_EQ(drain(receiver), 1);
  EXPECT_TRUE(chapters->read()->empty());
  EXPECT_EQ(copies_left(), 0u);
}

TEST_F(Reload, AFaultyItemKeepsItsValueAndTheOtherIsStillRead) {
  write({unread_item(kUnreadA), chapters_item(kChapters)});
  reload_now();
  drain(receiver);
  quillow_testing::LogCapture log;
  write({unread_item(kUnreadB),
         chapters_item(
             R"({"state":{"bySession":{"s":{"userChapters":[{"id":"u","title":"t"}]}}}})")});
  reload_now();
  EXPECT_EQ(drain(receiver), 1);
  EXPECT_EQ(unread->read()->unread, std::unordered_set<std::string>{"b"});
  EXPECT_EQ(chapters->read()->at("s").user_chapters.at(0).after_id, "m");
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"epitaxy-chapters-v2 not read, format changed? missing field "
                                     "`afterId` at line 1 column 66"});

  // An empty value reaches the loader as the empty text, not as absent.
  write({{fx::item_key(fx::kUnreadItem), ""}, chapters_item(kChapters)});
  reload_now();
  EXPECT_EQ(drain(receiver), 0);
  EXPECT_EQ(unread->read()->unread, std::unordered_set<std::string>{"b"});
  EXPECT_EQ(log.messages().back(),
            "epitaxy-unread-v1 not read, format changed? EOF while parsing a value at line 1 "
            "column 0");
}

TEST_F(Reload, AStorageThatCannotBeReadKeepsEveryValue) {
  write({unread_item(kUnreadA), chapters_item(kChapters)});
  reload_now();
  drain(receiver);
  quillow_testing::LogCapture log;

  // Missing folder: nothing, silently.
  fs::rename(db, dir.path() / "moved");
  reload_now();
  EXPECT_TRUE(log.messages().empty());
  fs::rename(dir.path() / "moved", db);

  // No database in the folder.
  fs::rename(db / "CURRENT", dir.path() / "CURRENT");
  reload_now();
  fs::rename(dir.path() / "CURRENT", db / "CURRENT");
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_TRUE(log.messages()[0].starts_with("Claude Desktop's Local Storage not read: "))
      << log.messages()[0];

  // A table that cannot be read is no proof that the items are gone.
  fs::remove_all(db);
  fx::write_leveldb(db, {unread_item(kUnreadB), chapters_item(R"({"state":{}})")}, {});
  for (const auto& entry : fs::directory_iterator(db)) {
    if (entry.path().extension() == ".ldb") fs::resize_file(entry.path(), 10);
  }
  reload_now();
  EXPECT_EQ(drain(receiver), 0);
  EXPECT_EQ(unread->read()->unread, std::unordered_set<std::string>{"a"});
  EXPECT_EQ(chapters->read()->size(), 1u);
  ASSERT_EQ(log.messages().size(), 3u);
  EXPECT_TRUE(log.messages()[1].starts_with("Claude Desktop's Local Storage not read: "));
  EXPECT_EQ(copies_left(), 0u);
}

TEST(IsData, LevelDbLogAndLockFilesAreNotReported) {
  const std::pair<const char*, bool> cases[] = {
      {"/x/LOG", false},
      {"/x/LOG.old", false},
      {"/x/LOCK", false},
      {"/x/CURRENT", true},
      {"/x/000005.ldb", true},
      {"/x/000004.log", true},
      {"/x/MANIFEST-000002", true},
      {"/x/log", true},
      {"/", true},
      {"/x/LOG\xff", true},
  };
  for (const auto& [path, reported] : cases)
    EXPECT_EQ(is_data(path), reported) << path;
}

TEST_F(Reload, TheWatcherReloadsWhenTheDatabaseChanges) {
  write({unread_item(kUnreadA)});
  auto watcher = watch_local_storage(db, items, notify);
  ASSERT_TRUE(watcher.has_value()) << watcher.error().display();
  EXPECT_EQ(drain(receiver), 1);  // the first reload ran before returning
  EXPECT_EQ(unread->read()->unread, std::unordered_set<std::string>{"a"});

  fx::write_leveldb(db, {}, {unread_item(kUnreadB)});
  EXPECT_TRUE(quillow_testing::eventually([&] { return !unread->read()->unread.contains("a"); }));
  EXPECT_EQ(unread->read()->unread, std::unordered_set<std::string>{"b"});
}

// One write of the database touches several files a few milliseconds apart;
// they must reach the watcher's handler as one batch, so the faulty item is
// read, and warned about, once.
TEST_F(Reload, OneWriteOfTheDatabaseIsOneReload) {
  write({unread_item(kUnreadA)});
  auto watcher = watch_local_storage(db, items, notify);
  ASSERT_TRUE(watcher.has_value()) << watcher.error().display();
  drain(receiver);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    quillow_testing::LogCapture log;
    fx::write_leveldb(db, {}, {unread_item("[" + std::to_string(round))});
    ASSERT_TRUE(quillow_testing::eventually([&] { return !log.messages().empty(); }));
    // A good value written after it: once it is read, every reload of the
    // faulty write has run, since batches are handled one at a time.
    const bool odd = round % 2 == 1;
    fx::write_leveldb(db, {}, {unread_item(odd ? kUnreadA : kUnreadB)});
    ASSERT_TRUE(quillow_testing::eventually(
        [&] { return unread->read()->unread.contains(odd ? "a" : "b"); }));
    EXPECT_EQ(log.messages().size(), 1u);
    // The new value is visible a moment before its change is announced.
    int announced = 0;
    EXPECT_TRUE(quillow_testing::eventually([&] { return (announced += drain(receiver)) > 0; }));
    EXPECT_EQ(announced, 1);  // the good value's change; the faulty one announced nothing
  }
}

}  // namespace
}  // namespace quillow_server::claude_desktop::local_storage_watch
