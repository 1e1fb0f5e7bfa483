/*
 * Tests JsonStore<Names>, which keeps one value in memory behind a lock and mirrors it to a JSON
 * file wrapped in an envelope whose v is 1. open reads the file, or takes the given default when
 * it is missing. read runs a look on the value. update and update_if run a change and then write
 * the whole value back in pretty form, refusing a file larger than store_file_limit or too large
 * against its compact form. The refusal cases check each reader message and that the file is left
 * unchanged. Other cases cover cleanup of temporary files, failed writes that keep the old value,
 * concurrent updates, and how exceptions from looks and changes affect the lock.
 */
#include "json_store/store.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <ostream>

#include <expected>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "json_store/test_payloads.hpp"
#include "testing/temp_dir.hpp"
#include "testing/unwritable.hpp"

namespace quillow_server::json_store {
namespace {

namespace fs = std::filesystem;
using quillow_testing::read_file;
using quillow_testing::TempDir;
using testing::Names;
using Store = JsonStore<Names>;

// Lists the entry names of a folder, to prove no temporary file remains after a failed write.
// Directory order is unspecified, so callers compare only single-entry results.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(JsonStore, MissingFileGivesTheDefaultAndCreatesNothing) {
  TempDir dir;
  const auto path = dir.path() / "scope" / "names.json";
  // The default given to open becomes the value when the file is absent; nothing is written, not
  // even the scope folder.
  auto store = Store::open(path, Names{{"default"}});
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(store->read([](const Names& n) { return n.names; }),
            std::vector<std::string>{"default"});
  EXPECT_FALSE(fs::exists(dir.path() / "scope"));
}

TEST(JsonStore, UpdateWritesTheEnvelopeInPrettyForm) {
  TempDir dir;
  const auto path = dir.path() / "scope" / "names.json";
  auto store = Store::open(path, Names{});
  ASSERT_TRUE(store.has_value());
  // An update with an empty change still writes the envelope and creates the missing scope folder;
  // an empty list prints as [] on one line.
  ASSERT_TRUE(store->update([](Names&) {}).has_value());
  EXPECT_EQ(read_file(path), "{\n  \"v\": 1,\n  \"names\": []\n}");

  // The change's return value becomes the update's result once the write has succeeded.
  auto count = store->update([](Names& n) {
    n.names.push_back("a");
    n.names.push_back("b");
    return n.names.size();
  });
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(*count, 2u);
  EXPECT_EQ(read_file(path), "{\n  \"v\": 1,\n  \"names\": [\n    \"a\",\n    \"b\"\n  ]\n}");
  // The written file has permission bits 0600, so only its owner can read or write it.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A file the next open could not read is never written: the bound of the
// reader holds for the writer, to the byte, for update and update_if alike.
TEST(JsonStore, AWriteLargerThanTheReaderTakesIsRefusedAndChangesNothing) {
  // {"v":1,"names":["<n>"]} in the pretty form: 36 bytes around the name.
  const std::size_t around = std::string("{\n  \"v\": 1,\n  \"names\": [\n    \"\"\n  ]\n}").size();
  // StoreFileLimitForTests sets the bound for its own lifetime. around counts the envelope with an
  // empty name, so a name of 100 - around bytes makes the file exactly 100 bytes, and one byte
  // more makes it 101.
  StoreFileLimitForTests bound(100);
  TempDir dir;
  const auto path = dir.path() / "names.json";
  auto store = Store::open(path, Names{});
  ASSERT_TRUE(store.has_value());
  ASSERT_TRUE(store->update([&](Names& n) { n.names = {std::string(100 - around, 'a')}; }));
  EXPECT_EQ(read_file(path).size(), 100u);

  // The refusal is too_large with the bound in its message. Neither the value nor the file
  // changes, so the change made to n is discarded.
  const auto refused = store->update([&](Names& n) { n.names = {std::string(101 - around, 'b')}; });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, IoErrorKind::too_large);
  EXPECT_EQ(refused.error().message,
            "too large to store: the file would be larger than 100 bytes at path \"" +
                path.string() + "\"");
  // update_if is bound the same way: adding c after the 100-byte file would push it past the
  // bound.
  const auto refused_if = store->update_if([](Names& n) -> std::optional<int> {
    n.names.push_back("c");
    return 1;
  });
  ASSERT_FALSE(refused_if.has_value());
  EXPECT_EQ(refused_if.error().kind, IoErrorKind::too_large);
  EXPECT_EQ(store->read([](const Names& n) { return n.names; }),
            std::vector<std::string>{std::string(100 - around, 'a')});
  EXPECT_EQ(read_file(path), "{\n  \"v\": 1,\n  \"names\": [\n    \"" +
                                 std::string(100 - around, 'a') + "\"\n  ]\n}");

  // What was written reads back; a file beyond the bound does not.
  EXPECT_TRUE(Store::open(path, Names{}).has_value());
  // A nested 99-byte bound makes open refuse the same 100-byte file, with the reader's own
  // message. The earlier open, under the 100-byte bound, accepted it.
  StoreFileLimitForTests smaller(99);
  const auto reopened = Store::open(path, Names{});
  ASSERT_FALSE(reopened.has_value());
  EXPECT_EQ(reopened.error().message,
            "file larger than 99 bytes at path \"" + path.string() + "\"");
}

// A store file is written in the pretty form, which a value nested deep
// around short lists makes a hundred times its compact form: such a file is
// refused, whatever its size; a small file, or one of the real shapes (a
// few times its compact form), never is.
TEST(JsonStore, AFileMoreThan32TimesItsCompactFormIsRefused) {
  // check_store_form takes the compact and pretty sizes directly, so the cases need no file; the
  // path appears only in the message.
  const auto path = fs::path("/data/layouts.json");
  const std::size_t mib = 1u << 20;
  const struct {
    const char* what;
    std::size_t compact;
    std::size_t pretty;
    std::string error;  // empty: accepted
  } cases[] = {
      {"a drawn scene, five times", 4 * mib, 20 * mib, ""},
      {"32 times and the allowance, to the byte", 1 * mib, 33 * mib, ""},
      {"a byte more", 1 * mib, 33 * mib + 1,
       "too large to store: the file would be more than 32 times its compact form at path "
       "\"/data/layouts.json\""},
      {"a 1 MiB layout nested 120 deep", 1 * mib, 128 * mib,
       "too large to store: the file would be more than 32 times its compact form at path "
       "\"/data/layouts.json\""},
      {"a small file, however deep", 4096, 1 * mib, ""},
      {"over the bound first", 16 * mib, 257 * mib,
       "too large to store: the file would be larger than 256 MiB at path "
       "\"/data/layouts.json\""},
  };
  // For 1 MiB compact, 33 MiB passes and one more byte fails. The 4096-byte case passes at 1 MiB,
  // even though that is 256 times its compact size. The 257 MiB case is reported against the 256
  // MiB bound rather than the ratio.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto checked = check_store_form(path, c.compact, c.pretty);
    if (c.error.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error().message;
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().kind, IoErrorKind::too_large);
      EXPECT_EQ(checked.error().message, c.error);
    }
  }
}

TEST(JsonStore, TheBoundIs256MiBUnlessATestSetsAnother) {
  // The default bound is 256 << 20 bytes, and the guard restores it when it leaves scope.
  EXPECT_EQ(store_file_limit(), 256u << 20);
  {
    StoreFileLimitForTests bound(1);
    EXPECT_EQ(store_file_limit(), 1u);
  }
  EXPECT_EQ(store_file_limit(), 256u << 20);
}

TEST(JsonStore, UpdateThatChangesNothingStillRewritesTheFile) {
  TempDir dir;
  const auto path = dir.path() / "names.json";
  auto store = Store::open(path, Names{{"a"}});
  ASSERT_TRUE(store->update([](Names&) {}).has_value());
  // The hand edit is never read back: update writes the in-memory value, so the file returns to
  // its pretty text.
  dir.write("names.json", "edited by hand");
  ASSERT_TRUE(store->update([](Names&) {}).has_value());
  EXPECT_EQ(read_file(path), "{\n  \"v\": 1,\n  \"names\": [\n    \"a\"\n  ]\n}");
}

TEST(JsonStore, ReadsMembersInAnyOrderAndDropsUndeclaredOnes) {
  TempDir dir;
  // Surrounding whitespace, members out of order and an undeclared nested member are all accepted.
  // The rewrite drops extra and puts v first.
  const auto path =
      dir.write("names.json", " \r\n\t{\"extra\": {\"x\": [1]}, \"names\": [\"n\"], \"v\": 1}\n ");
  auto store = Store::open(path, Names{});
  ASSERT_TRUE(store.has_value()) << store.error().message;
  EXPECT_EQ(store->read([](const Names& n) { return n.names; }), std::vector<std::string>{"n"});
  ASSERT_TRUE(store->update([](Names&) {}).has_value());
  EXPECT_EQ(read_file(path), "{\n  \"v\": 1,\n  \"names\": [\n    \"n\"\n  ]\n}");
}

// A refused envelope and its message. PrintTo names each parameter by its message in test output.
struct BadFile {
  std::string content;
  std::string message;  // the reader's message, before " at line ..."
  friend void PrintTo(const BadFile& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.message);
  }
};

class JsonStoreRefuses : public ::testing::TestWithParam<BadFile> {};

TEST_P(JsonStoreRefuses, WithThePathTheMessageAndItsPositionAndLeavesTheFile) {
  TempDir dir;
  // Only the prefix before the position is compared, and the file must stay byte for byte as
  // written.
  const auto path = dir.write("names.json", GetParam().content);
  auto store = Store::open(path, Names{});
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().kind, IoErrorKind::invalid_data);
  const std::string expected = path.string() + ": " + GetParam().message + " at line ";
  EXPECT_TRUE(store.error().message.starts_with(expected))
      << store.error().message << "\nexpected to begin with\n"
      << expected;
  EXPECT_EQ(read_file(path), GetParam().content);
}

// The cases cover empty or blank text, a non-object, a missing or duplicate v, versions other than
// 1, v values that are not an integer from 0 to 255, trailing text or commas, a missing, duplicate
// or mistyped names list, and 200 nested brackets inside an undeclared member, which are refused
// by depth although the member would be dropped.
INSTANTIATE_TEST_SUITE_P(
    Envelope, JsonStoreRefuses,
    ::testing::Values(
        BadFile{"", "EOF while parsing a value"}, BadFile{"  \n", "EOF while parsing a value"},
        BadFile{"[]", "invalid type: sequence, expected struct Versioned"},
        BadFile{"\"v\"", "invalid type: string \"v\", expected struct Versioned"},
        BadFile{"{\"names\": []}", "missing field `v`"},
        BadFile{"{\"v\": 1, \"names\": [], \"v\": 1}", "duplicate field `v`"},
        BadFile{"{\"v\": 2, \"names\": []}", "format version 2, expected 1"},
        BadFile{"{\"v\": 0, \"names\": []}", "format version 0, expected 1"},
        // The version is judged before a later fault of the text.
        BadFile{"{\"v\": 2, \"names\": [", "format version 2, expected 1"},
        BadFile{"{\"v\": \"1\", \"names\": []}", "invalid type: string \"1\", expected u8"},
        BadFile{"{\"v\": 1.5, \"names\": []}", "invalid type: floating point `1.5`, expected u8"},
        BadFile{"{\"v\": 1.0, \"names\": []}", "invalid type: floating point `1.0`, expected u8"},
        BadFile{"{\"v\": -1, \"names\": []}", "invalid value: integer `-1`, expected u8"},
        BadFile{"{\"v\": 300, \"names\": []}", "invalid value: integer `300`, expected u8"},
        BadFile{"{\"v\": 1, \"names\": []} x", "trailing characters"},
        BadFile{"{\"v\": 1, \"names\": []}{}", "trailing characters"},
        BadFile{"{\"v\": 1, \"names\": [],}", "trailing comma"},
        BadFile{"{\"v\": 1}", "missing field `names`"},
        BadFile{"{\"v\": 1, \"names\": [], \"names\": []}", "duplicate field `names`"},
        BadFile{"{\"v\": 1, \"names\": \"a\"}", "invalid type: string \"a\", expected a sequence"},
        BadFile{"{\"v\": 1, \"names\": [1]}", "invalid type: integer `1`, expected a string"},
        BadFile{"{\"v\": 1, \"names\": [], \"x\": " + std::string(200, '[') +
                    std::string(200, ']') + "}",
                "recursion limit exceeded"}));

// Every failure of the file names it: the log of a failed start says which
// file to look at.
TEST(JsonStore, BytesThatAreNotUtf8FailNamingThePath) {
  TempDir dir;
  // The byte \xff inside the names string is not valid UTF-8. The error kind is invalid_data, and
  // the message ends with the path instead of a line position.
  const auto path = dir.write("names.json", "{\"v\": 1, \"names\": [\"\xff\"]}");
  auto store = Store::open(path, Names{});
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().kind, IoErrorKind::invalid_data);
  EXPECT_EQ(store.error().message,
            "stream did not contain valid UTF-8 at path \"" + path.string() + "\"");
}

TEST(JsonStore, AFolderAtThePathIsTheSystemsError) {
  TempDir dir;
  // A folder in place of the file gives the system's own message and error code, followed by the
  // path.
  fs::create_directories(dir.path() / "names.json");
  auto store = Store::open(dir.path() / "names.json", Names{});
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().message, "Is a directory (os error 21) at path \"" +
                                       (dir.path() / "names.json").string() + "\"");
}

TEST(JsonStore, AFifoAtThePathFailsWithoutBlocking) {
  TempDir dir;
  const auto path = dir.path() / "names.json";
  // open returns an error for a FIFO instead of waiting for a writer to appear.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto store = Store::open(path, Names{});
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().message, "not a regular file at path \"" + path.string() + "\"");
}

// A store folder is this system's alone: a killed writer's temporary is
// known by this version's name and by the earlier versions'.
TEST(JsonStore, OpenRemovesOnlyStaleTemporaryFilesOfAKilledWriter) {
  TempDir dir;
  // One stale temporary uses the bare .tmp prefix and one uses .tmp-quillow-; a fresh
  // .tmp-quillow- file sits beside them.
  const fs::path stale[] = {dir.write("scope/.tmpAb12Cd", "half a store file"),
                            dir.write("scope/.tmp-quillow-Ab12Cd", "half a store file")};
  const auto fresh = dir.write("scope/.tmp-quillow-Ef34Gh", "a write in progress");
  for (const fs::path& path : stale) {
    // Access and modification times of the stale files are set two minutes back. The fresh file
    // keeps the current time, so open removes by age as well as by name.
    struct timespec old[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  }
  ASSERT_TRUE(Store::open(dir.path() / "scope" / "names.json", Names{}).has_value());
  for (const fs::path& path : stale)
    EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(fresh));
}

TEST(JsonStore, FailedWriteKeepsValueAndFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto path = dir.write("names.json", "{\"v\": 1, \"names\": [\"kept\"]}");
  auto store = Store::open(path, Names{});
  ASSERT_TRUE(store.has_value());
  // The file is replaced by a folder that a file cannot be renamed over.
  fs::remove(path);
  // Writing blocker inside names.json turns names.json into a folder.
  dir.write("names.json/blocker", "");
  // The rename fails, the value stays kept without lost, and the temporary file is removed, so the
  // folder holds only names.json.
  auto result = store->update([](Names& n) { n.names.push_back("lost"); });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(store->read([](const Names& n) { return n.names; }), std::vector<std::string>{"kept"});
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"names.json"});
}

TEST(JsonStore, ReadOnlyFolderFailsTheWriteAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto path = dir.write("ro/names.json", "{\"v\": 1, \"names\": []}");
  auto store = Store::open(path, Names{});
  ASSERT_TRUE(store.has_value());
  // Unwritable makes the folder read-only for its lifetime. Where root's writes cannot be refused
  // this way, the test is skipped.
  quillow_testing::Unwritable unwritable(path.parent_path());
  if (!unwritable.made()) GTEST_SKIP() << "this file system cannot refuse root's writes";
  auto result = store->update([](Names& n) { n.names.push_back("x"); });
  ASSERT_FALSE(result.has_value());
  // The error starts with the store's path, then names the temporary file in the same folder after
  // at path.
  EXPECT_EQ(result.error().kind, IoErrorKind::permission_denied);
  // The log names the store's file, and the temporary file that failed.
  EXPECT_TRUE(result.error().message.starts_with(path.string() + ": ")) << result.error().message;
  EXPECT_NE(result.error().message.find(" at path \"" + path.parent_path().string() + "/.tmp"),
            std::string::npos)
      << result.error().message;
  EXPECT_TRUE(store->read([](const Names& n) { return n.names.empty(); }));
  EXPECT_EQ(read_file(path), "{\"v\": 1, \"names\": []}");
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"names.json"});

  // A folder that cannot be made (a scope's, a board's) names the file too.
  const auto below = path.parent_path() / "scope" / "names.json";
  // Opening a store under a missing folder still succeeds. The update fails when that folder
  // cannot be made inside the read-only one, and the message ends with the store file's path.
  auto unmade = Store::open(below, Names{});
  ASSERT_TRUE(unmade.has_value());
  auto refused = unmade->update([](Names& n) { n.names.push_back("x"); });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, IoErrorKind::permission_denied);
  EXPECT_TRUE(refused.error().message.ends_with(") at path \"" + below.string() + "\""))
      << refused.error().message;
}

TEST(JsonStore, UpdateIfWritesOnlyWhenTheChangeAsksForIt) {
  TempDir dir;
  const auto path = dir.path() / "names.json";
  auto store = Store::open(path, Names{});
  // The change returns nullopt, so its edit to n is discarded and no file is written. Success
  // holds an empty optional.
  auto skipped = store->update_if([](Names& n) -> std::optional<int> {
    n.names.push_back("dropped");
    return std::nullopt;
  });
  ASSERT_TRUE(skipped.has_value());
  EXPECT_FALSE(skipped->has_value());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(store->read([](const Names& n) { return n.names.empty(); }));

  // Returning 7 asks for a write. The result wraps 7 twice, hence the double dereference.
  auto done = store->update_if([](Names& n) -> std::optional<int> {
    n.names.push_back("kept");
    return 7;
  });
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(**done, 7);
  EXPECT_EQ(read_file(path), "{\n  \"v\": 1,\n  \"names\": [\n    \"kept\"\n  ]\n}");
}

TEST(JsonStore, ConcurrentUpdatesLoseNothing) {
  TempDir dir;
  const auto path = dir.path() / "names.json";
  auto store = Store::open(path, Names{});
  constexpr int kThreads = 4;
  constexpr int kEach = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Four threads each add twenty names. The lock serialises each read, change and write, so all
    // 80 names are in memory and in the file that a new open reads.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto r = store->update(
            [&](Names& n) { n.names.push_back(std::to_string(t) + "-" + std::to_string(i)); });
        EXPECT_TRUE(r.has_value());
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(store->read([](const Names& n) { return n.names.size(); }), kThreads * kEach);
  auto reopened = Store::open(path, Names{});
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(reopened->read([](const Names& n) { return n.names.size(); }), kThreads * kEach);
}

TEST(JsonStore, ALookThatThrowsLeavesTheStoreUsable) {
  TempDir dir;
  auto store = Store::open(dir.path() / "names.json", Names{{"a"}});
  ASSERT_TRUE(store.has_value());
  // A look that throws passes its exception on to the caller; the lock stays usable for the update
  // that follows.
  EXPECT_THROW(store->read([](const Names&) -> int { throw std::runtime_error("look failed"); }),
               std::runtime_error);
  ASSERT_TRUE(store->update([](Names& n) { n.names.push_back("b"); }).has_value());
  EXPECT_EQ(store->read([](const Names& n) { return n.names; }),
            (std::vector<std::string>{"a", "b"}));
}

// An allocation failure inside an update (a copy, a change or a file text
// too large for the memory left) fails that update alone: the value and the
// file stay as they were and the lock serves the next caller. It poisoned
// the lock, and the next request of the store ended the process.
TEST(JsonStore, AnAllocationFailureFailsTheUpdateAloneAndPoisonsNothing) {
  TempDir dir;
  const auto path = dir.path() / "names.json";
  auto store = Store::open(path, Names{{"a"}});
  // The first update writes the file so there is text to compare against after each failed update.
  ASSERT_TRUE(store->update([](Names&) {}).has_value());
  const std::string file = read_file(path);
  const std::string error =
      "Cannot allocate memory (os error 12) at path \"" + path.string() + "\"";
  // Each entry pairs a trace name with a call that adapts its result to expected<int, IoError>;
  // update_if's empty optional maps to 0.
  const std::pair<const char*, std::function<std::expected<int, IoError>()>> updates[] = {
      {"update", [&] { return store->update([](Names&) -> int { throw std::bad_alloc(); }); }},
      {"update_if",
       [&]() -> std::expected<int, IoError> {
         auto done = store->update_if([](Names&) -> std::optional<int> { throw std::bad_alloc(); });
         if (!done) return std::unexpected(std::move(done.error()));
         return done->value_or(0);
       }},
  };
  for (const auto& [name, update] : updates) {
    SCOPED_TRACE(name);
    std::expected<int, IoError> failed;
    // bad_alloc does not escape. It becomes an error with the system's out-of-memory message and
    // the store path, while the file and value stay as they were.
    ASSERT_NO_THROW(failed = update());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, error);
    EXPECT_EQ(read_file(path), file);
    EXPECT_EQ(store->read([](const Names& n) { return n.names; }), std::vector<std::string>{"a"});
  }
  // A later update succeeds, so the lock was left usable.
  ASSERT_TRUE(store->update([](Names& n) { n.names.push_back("b"); }).has_value());
  EXPECT_EQ(store->read([](const Names& n) { return n.names; }),
            (std::vector<std::string>{"a", "b"}));
}

TEST(JsonStoreDeathTest, AChangeThatThrowsPoisonsTheLock) {
  // Unlike bad_alloc, a runtime_error from a change reaches the caller and leaves the lock
  // poisoned. The read that follows must end the process with output containing json store lock.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TempDir dir;
        auto store = Store::open(dir.path() / "names.json", Names{});
        try {
          (void)store->update([](Names&) { throw std::runtime_error("broken invariant"); });
        } catch (const std::runtime_error&) {
        }
        store->read([](const Names&) { return 0; });
      },
      "json store lock");
}

}  // namespace
}  // namespace quillow_server::json_store
