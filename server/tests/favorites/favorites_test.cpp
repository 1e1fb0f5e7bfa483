/*
 * Tests Favorites, a list of ids loaded from and saved to favorites.json in a given folder. open
 * reads the file when there is one and creates nothing. set rewrites the whole file from the list
 * in memory on each call, as pretty-printed JSON with "v": 1. set adds without checking for
 * duplicates and sorts ascending, while change reports whether the list really changed and writes
 * only then. A file of the wrong shape makes open fail with a message naming the path and the
 * problem, and the file is left as it was.
 */
#include "favorites/favorites.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.hpp"

namespace quillow_server::favorites {
namespace {

namespace fs = std::filesystem;
using quillow_testing::read_file;
using quillow_testing::TempDir;
using Ids = std::vector<std::string>;

TEST(Favorites, AddingSortsAscendingAndWritesTheList) {
  TempDir dir;
  auto favorites = Favorites::open(dir.path());
  ASSERT_TRUE(favorites.has_value());
  EXPECT_FALSE(favorites->contains("b"));
  // Opening an empty folder gives an empty list without writing the file.
  EXPECT_FALSE(fs::exists(dir.path() / "favorites.json"));
  ASSERT_TRUE(favorites->set(true, "b").has_value());
  ASSERT_TRUE(favorites->set(true, "a").has_value());
  EXPECT_EQ(favorites->ids(), (Ids{"a", "b"}));
  EXPECT_TRUE(favorites->contains("a"));
  // Ids compare exactly, so case matters.
  EXPECT_FALSE(favorites->contains("A"));
  // The file uses two-space indentation and has no trailing newline.
  EXPECT_EQ(read_file(dir.path() / "favorites.json"),
            "{\n  \"v\": 1,\n  \"ids\": [\n    \"a\",\n    \"b\"\n  ]\n}");
}

TEST(Favorites, SetAppendsDuplicatesAndRemovalRemovesAll) {
  TempDir dir;
  auto favorites = Favorites::open(dir.path());
  ASSERT_TRUE(favorites->set(true, "a").has_value());
  // A second set(true) of the same id appends it again.
  ASSERT_TRUE(favorites->set(true, "a").has_value());
  EXPECT_EQ(favorites->ids(), (Ids{"a", "a"}));
  // Removal drops every copy, leaving an empty array.
  ASSERT_TRUE(favorites->set(false, "a").has_value());
  EXPECT_TRUE(favorites->ids().empty());
  EXPECT_EQ(read_file(dir.path() / "favorites.json"), "{\n  \"v\": 1,\n  \"ids\": []\n}");
}

TEST(Favorites, RemovingAnAbsentIdRewritesTheFile) {
  TempDir dir;
  auto favorites = Favorites::open(dir.path());
  ASSERT_TRUE(favorites->set(true, "a").has_value());
  // The file is changed behind the object's back, so the content checked below must come from the
  // list in memory.
  dir.write("favorites.json", "edited");
  // Removing an id that is not there still rewrites the file, replacing the outside edit.
  ASSERT_TRUE(favorites->set(false, "zzz").has_value());
  EXPECT_EQ(read_file(dir.path() / "favorites.json"),
            "{\n  \"v\": 1,\n  \"ids\": [\n    \"a\"\n  ]\n}");
}

TEST(Favorites, AHandWrittenDescendingListKeepsItsOrderUntilAnAddition) {
  TempDir dir;
  // Fields in another order and an extra field such as "x" are accepted.
  dir.write("favorites.json", R"({"ids": ["c", "b", "a"], "v": 1, "x": null})");
  auto favorites = Favorites::open(dir.path());
  ASSERT_TRUE(favorites.has_value()) << favorites.error().message;
  // Removal keeps the order as read, leaving "c", "a".
  ASSERT_TRUE(favorites->set(false, "b").has_value());
  EXPECT_EQ(favorites->ids(), (Ids{"c", "a"}));
  // An addition sorts the whole list, so the hand-written descending order is lost.
  ASSERT_TRUE(favorites->set(true, "b").has_value());
  EXPECT_EQ(favorites->ids(), (Ids{"a", "b", "c"}));
}

TEST(Favorites, ChangeReportsAndWritesOnlyRealChanges) {
  TempDir dir;
  auto favorites = Favorites::open(dir.path());
  // change returns whether the list changed. Removing from an empty list changes nothing and
  // writes no file.
  EXPECT_EQ(favorites->change(false, "a"), false);
  EXPECT_FALSE(fs::exists(dir.path() / "favorites.json"));
  EXPECT_EQ(favorites->change(true, "a"), true);
  // Adding an id that is already there is no change, so unlike set it makes no duplicate.
  EXPECT_EQ(favorites->change(true, "a"), false);
  EXPECT_EQ(favorites->ids(), Ids{"a"});
  EXPECT_EQ(favorites->change(false, "a"), true);
  EXPECT_TRUE(favorites->ids().empty());
}

TEST(Favorites, ConcurrentChangesReportOneChangeAndNoDuplicate) {
  TempDir dir;
  auto favorites = Favorites::open(dir.path());
  std::atomic<int> changes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      // value_or(false) counts a failed write as no change.
      if (favorites->change(true, "a").value_or(false)) ++changes;
    });
  }
  for (auto& t : threads)
    t.join();
  // Exactly one of the six additions reports a change, so each call's check and add must act as
  // one step.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(favorites->ids(), Ids{"a"});
}

struct BadFavorites {
  std::string content;
  std::string message;
  // Names each parameterized case by its expected message in test output.
  friend void PrintTo(const BadFavorites& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.message);
  }
};

class FavoritesRefuse : public ::testing::TestWithParam<BadFavorites> {};

TEST_P(FavoritesRefuse, TheFileWithItsMessage) {
  TempDir dir;
  const auto path = dir.write("favorites.json", GetParam().content);
  auto favorites = Favorites::open(dir.path());
  ASSERT_FALSE(favorites.has_value());
  // The message is "<path>: <problem> at line ..."; what follows "at line " is not checked.
  EXPECT_TRUE(favorites.error().message.starts_with(path.string() + ": " + GetParam().message +
                                                    " at line "))
      << favorites.error().message;
  // A refused file is never rewritten.
  EXPECT_EQ(read_file(path), GetParam().content);
}

// Each file is valid JSON of the wrong shape: ids missing or repeated, ids of the wrong type, or a
// null among the ids.
INSTANTIATE_TEST_SUITE_P(Shapes, FavoritesRefuse,
                         ::testing::Values(BadFavorites{R"({"v": 1})", "missing field `ids`"},
                                           BadFavorites{R"({"v": 1, "ids": [], "ids": []})",
                                                        "duplicate field `ids`"},
                                           BadFavorites{R"({"v": 1, "ids": {}})",
                                                        "invalid type: map, expected a sequence"},
                                           BadFavorites{R"({"v": 1, "ids": [null]})",
                                                        "invalid type: null, expected a string"}));

}  // namespace
}  // namespace quillow_server::favorites
