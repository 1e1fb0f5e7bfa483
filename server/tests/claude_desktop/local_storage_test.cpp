#include "claude_desktop/local_storage.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "claude_desktop/local_storage_watch.hpp"
#include "contract/host.hpp"
#include "desktop_fixture.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_server::claude_desktop::local_storage {
namespace {

namespace fs = std::filesystem;
namespace fx = quillow_tools::desktop_fixture;

const std::string kOrigin = local_storage_watch::web_origin();

// The item's text, "<absent>", or "error: " and the error's text.
std::string item_of(LocalStorage& storage, std::string_view name,
                    std::string_view origin = kOrigin) {
  auto item = storage.item(origin, name);
  if (!item) return "error: " + item.error().text;
  return item->value_or("<absent>");
}

TEST(KeyBytes, OneBytePerCodePointLowEightBits) {
  EXPECT_EQ(key_bytes("abc"), "abc");
  EXPECT_EQ(key_bytes("\u00E9"), "\xE9");
  EXPECT_EQ(key_bytes("\u0101"), "\x01");
  EXPECT_EQ(key_bytes("\u2713"), "\x13");  // U+2713, one byte, not three
  // Each byte that does not start a well-formed sequence stands for U+FFFD,
  // a cut-off sequence too, byte by byte.
  EXPECT_EQ(key_bytes("a\xFF"
                      "b"),
            "a\xFD"
            "b");
  EXPECT_EQ(key_bytes("\xE2\x82"), "\xFD\xFD");
  EXPECT_EQ(key_bytes("\xED\xA0\x80"), "\xFD\xFD\xFD");  // a surrogate
}

TEST(KeyBytes, ItemKeyKeepsItsZeroByte) {
  const std::string key = item_key(kOrigin, "epitaxy-unread-v1");
  EXPECT_EQ(key.size(), 37u);
  EXPECT_EQ(key, "_https://" + std::string(contract::claude_web_host) + std::string("\0\x01", 2) +
                     "epitaxy-unread-v1");
  EXPECT_EQ(item_key(kOrigin, "epitaxy-chapters-v2").size(), 39u);
  EXPECT_EQ(key, fx::item_key("epitaxy-unread-v1"));
}

TEST(DecodeValue, BothEncodingsGiveUtf8) {
  struct Case {
    std::string raw;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {std::string("\x01\xE9", 2), "\u00E9"},
      {std::string("\x01", 1), ""},
      {std::string("\x05"
                   "ab",
                   3),
       "ab"},                                     // any first byte but 0 means Latin-1
      {std::string("\x00\x61\x00\x62", 4), "a"},  // the final odd byte is ignored
      {std::string("\x00\x00\xD8", 3), "\uFFFD"},
      {std::string("\x00\x4d\x00\x69\x00\x6e\x00\x65\x00\x20\x00\x13\x27", 13), "Mine \u2713"},
      // High surrogate then a plain unit: U+FFFD, and the unit stands alone.
      {std::string("\x00\x00\xD8\x41\x00", 5), "\uFFFDA"},
      // A lone low surrogate.
      {std::string("\x00\x00\xDC", 3), "\uFFFD"},
      // A pair: U+1F600.
      {std::string("\x00\x3D\xD8\x00\xDE", 5), "\U0001F600"},
      {std::string("\x00", 1), ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_value(c.raw), c.text) << testing::PrintToString(c.raw);
  EXPECT_EQ(from_latin1("\xFF"), "\u00FF");
  EXPECT_EQ(from_utf16(u"\xD83D"), "\uFFFD");
}

class LocalStorageTest : public testing::Test {
 protected:
  quillow_testing::TempDir dir;
  fs::path db = dir.path() / "leveldb";
};

TEST_F(LocalStorageTest, ReadsItemsFromTheLogAndFromCompactedTables) {
  fx::write_leveldb(db, {{fx::item_key("compacted"), fx::utf16_value("Mine \u2713")}},
                    {{fx::item_key("logged"), fx::latin1_value("caf\u00E9")}});
  auto storage = LocalStorage::open(db);
  ASSERT_TRUE(storage.has_value()) << storage.error().text;
  EXPECT_EQ(item_of(*storage, "compacted"), "Mine \u2713");
  EXPECT_EQ(item_of(*storage, "logged"), "caf\u00E9");
  EXPECT_EQ(item_of(*storage, "absent"), "<absent>");
  EXPECT_EQ(item_of(*storage, "logged", "https://other.example"), "<absent>");
}

TEST_F(LocalStorageTest, TheCopyIsPrivateSkipsLockAndLinksAndIsRemovedAfterClose) {
  fx::write_leveldb(db, {}, {{fx::item_key("x"), fx::latin1_value("1")}});
  fs::create_symlink("/etc/passwd", db / "000099.log");
  { std::ofstream(db / "LOCK") << "held by Claude Desktop"; }
  fs::path copy;
  {
    auto storage = LocalStorage::open(db);
    ASSERT_TRUE(storage.has_value()) << storage.error().text;
    copy = storage->copy_folder();
    EXPECT_TRUE(copy.filename().string().starts_with("quillow-local-storage-"));
    EXPECT_EQ(copy.filename().string().size(), std::string("quillow-local-storage-").size() + 6);
    struct stat st {};
    ASSERT_EQ(::lstat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::is_symlink(copy / "000099.log"));
    EXPECT_FALSE(fs::exists(copy / "000099.log"));
    EXPECT_EQ(item_of(*storage, "x"), "1");
  }
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(fs::exists(db / "LOCK"));  // the original is never touched
}

TEST_F(LocalStorageTest, AFolderWithoutADatabaseFailsAndLeavesNoCopy) {
  fx::write_leveldb(db, {}, {{fx::item_key("x"), fx::latin1_value("1")}});
  fs::remove(db / "CURRENT");
  // Copies go to the temporary folder; give this process one of its own so
  // that tests running beside it cannot change what is counted.
  quillow_testing::TempDir temp;
  const char* tmpdir = std::getenv("TMPDIR");
  const std::optional<std::string> saved =
      tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
  ::setenv("TMPDIR", temp.path().c_str(), 1);
  auto storage = LocalStorage::open(db);
  ASSERT_FALSE(storage.has_value());
  EXPECT_NE(storage.error().text.find("does not exist"), std::string::npos) << storage.error().text;
  EXPECT_TRUE(fs::is_empty(temp.path()));
  if (saved) {
    ::setenv("TMPDIR", saved->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_FALSE(LocalStorage::open(dir.path() / "missing").has_value());
}

TEST_F(LocalStorageTest, AnUnreadableTableIsAnErrorNotAnAbsentItem) {
  fx::write_leveldb(db, {{fx::item_key("x"), fx::latin1_value("1")}}, {});
  for (const auto& entry : fs::directory_iterator(db)) {
    if (entry.path().extension() == ".ldb") fs::resize_file(entry.path(), 10);
  }
  auto storage = LocalStorage::open(db);
  ASSERT_TRUE(storage.has_value()) << storage.error().text;
  auto item = storage->item(kOrigin, "x");
  ASSERT_FALSE(item.has_value());
  EXPECT_FALSE(item.error().text.empty());
}

TEST_F(LocalStorageTest, LeftoverCopiesOfACrashedRunAreRemovedButLiveOnesKept) {
  fx::write_leveldb(db, {}, {{fx::item_key("x"), fx::latin1_value("1")}});
  std::string leftover = (fs::temp_directory_path() / "quillow-local-storage-XXXXXX").string();
  ASSERT_NE(::mkdtemp(leftover.data()), nullptr);
  { std::ofstream(fs::path(leftover) / "000005.ldb") << "x"; }
  std::string fresh = (fs::temp_directory_path() / "quillow-local-storage-XXXXXX").string();
  ASSERT_NE(::mkdtemp(fresh.data()), nullptr);
  fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(1));
  auto live = LocalStorage::open(db);
  ASSERT_TRUE(live.has_value());
  fs::last_write_time(live->copy_folder(),
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  remove_leftover_copies();
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(fresh));  // possibly a copy about to be locked
  fs::remove_all(fresh);
  EXPECT_TRUE(fs::exists(live->copy_folder()));
  EXPECT_EQ(item_of(*live, "x"), "1");
}

}  // namespace
}  // namespace quillow_server::claude_desktop::local_storage
