/*
 * Tests for two lookups. is_transcript_id accepts only ids that can serve as one plain file name.
 * transcript_of looks for <id>.jsonl exactly one folder below the projects folder it is given, and
 * returns that path or nullopt. The lookup test builds decoys at other depths, a folder named like
 * the file, and a file outside the projects folder. The link test shows that a symbolic link is
 * returned under its own path.
 */
#include "conversation/transcript_of.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.hpp"

namespace quillow_server::conversation {
namespace {

// As these cases show, an accepted id is up to 128 ASCII letters, digits, '_', '.' and '-', but
// not "." or ".." alone. A leading ".." is fine when more follows, since without a separator the
// id is still one file name.
TEST(TranscriptOf, AcceptsOnlyPlainFileNameIds) {
  struct Case {
    std::string id;
    bool accepted;
  };
  const Case cases[] = {
      {"0f6f1a52-2c1e-4a3e-9d59-0b1c2d3e4f50", true},
      {"A_b.c-9", true},
      {"..x", true},
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {"", false},
      {".", false},
      {"..", false},
      {"../secret", false},
      {"a/b", false},
      {"/etc/passwd", false},
      {std::string("a\0b", 3), false},
      {"a b", false},
      {"a\\b", false},
      {"\xc3\xa9t\xc3\xa9", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_transcript_id(c.id), c.accepted) << c.id;
}

TEST(TranscriptOf, FindsTheFileOneLevelBelowTheProjectsFolder) {
  quillow_testing::TempDir dir;
  const auto projects = dir.path() / "projects";
  // Only this file sits at the searched depth, projects/<folder>/<id>.jsonl. The others lie
  // deeper, directly in projects, or outside it.
  const auto found = dir.write("projects/-home-me-app/s1.jsonl", "{}\n");
  dir.write("projects/-home-me-app/deeper/s2.jsonl", "{}\n");
  dir.write("projects/s3.jsonl", "{}\n");
  dir.write("projects/plain-file", "");
  // A directory whose name ends in .jsonl, so a match must be a file and not just an entry with
  // the right name.
  std::filesystem::create_directories(projects / "-home-me-other/s4.jsonl");
  dir.write("outside.jsonl", "{}\n");

  EXPECT_EQ(transcript_of(projects, "s1"), found);
  EXPECT_EQ(transcript_of(projects, "s2"), std::nullopt) << "deeper folders are not searched";
  EXPECT_EQ(transcript_of(projects, "s3"), std::nullopt) << "files in the folder itself are not";
  EXPECT_EQ(transcript_of(projects, "s4"), std::nullopt) << "a folder named like it is not a file";
  // An id holding a slash finds nothing, even though outside.jsonl exists one level above the
  // projects folder.
  EXPECT_EQ(transcript_of(projects, "../outside"), std::nullopt);
  EXPECT_EQ(transcript_of(projects, "missing"), std::nullopt);
  // A missing projects folder is not an error; it only gives no result.
  EXPECT_EQ(transcript_of(dir.path() / "no-such-folder", "s1"), std::nullopt);
}

TEST(TranscriptOf, FollowsLinks) {
  quillow_testing::TempDir dir;
  const auto target = dir.write("elsewhere/real.jsonl", "{}\n");
  std::filesystem::create_directories(dir.path() / "projects/p");
  // The link sits at the searched depth but points to a file outside the projects folder.
  std::filesystem::create_symlink(target, dir.path() / "projects/p/linked.jsonl");
  // The result is the link's path inside projects, not the resolved target.
  EXPECT_EQ(transcript_of(dir.path() / "projects", "linked"),
            dir.path() / "projects/p/linked.jsonl");
}

}  // namespace
}  // namespace quillow_server::conversation
