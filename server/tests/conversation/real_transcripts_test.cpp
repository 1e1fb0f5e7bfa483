// Four real Claude Code transcripts (2.1.23 and 2.1.29), kept beside the
// repository as they were written: each ends, or breaks in the middle, on
// hook progress lines whose parent no line carries.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "conversation/chain.hpp"
#include "conversation/marks.hpp"
#include "conversation/messages.hpp"
#include "conversation/page.hpp"

namespace quillow_server::conversation {
namespace {

std::filesystem::path real_transcript(const std::string& id) {
  const std::filesystem::path path =
      std::filesystem::path(VELQUIN_REAL_TRANSCRIPTS) / (id + ".jsonl");
  EXPECT_TRUE(std::filesystem::is_regular_file(path))
      << path << " is missing: the real transcripts live in ../shared beside the repository "
      << "(set VELQUIN_REAL_TRANSCRIPTS when configuring to read them from elsewhere)";
  return path;
}

struct Real {
  std::string id;
  std::size_t chain;         // entries on the chain from the newest one
  std::string first;         // the file's first entry, where the chain ends
  std::size_t messages;      // messages of the whole conversation
  std::string last_message;  // id of the newest message
};

class RealTranscripts : public testing::TestWithParam<Real> {};

TEST_P(RealTranscripts, ReadToTheirFirstEntryAcrossEveryBreak) {
  const Real& real = GetParam();
  const auto path = real_transcript(real.id);
  auto file = TranscriptFile::open(path);
  ASSERT_TRUE(file.has_value());
  Chain chain(std::move(*file), std::nullopt);
  std::vector<schema::Entry> entries;  // newest first
  while (auto entry = chain.previous_entry())
    entries.push_back(std::move(*entry));
  ASSERT_EQ(entries.size(), real.chain);
  EXPECT_EQ(entries.back().uuid, real.first);
  EXPECT_FALSE(entries.back().parent_uuid.has_value());
  const std::string newest = entries.front().uuid;

  // No line carries an "origin": no human prompt, so one page holds it all,
  // and Claude's entries make one message that begins at its first entry
  // that shows something, far before the first break.
  auto page = read_page(path, std::nullopt, 10);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->earlier, std::nullopt);
  ASSERT_EQ(page->messages.size(), real.messages);
  EXPECT_EQ(page->messages.back().id, real.last_message);
  std::reverse(entries.begin(), entries.end());
  const auto whole = messages_of(std::move(entries));
  ASSERT_EQ(whole.size(), page->messages.size());
  for (std::size_t i = 0; i < whole.size(); ++i)
    EXPECT_EQ(whole[i].id, page->messages[i].id);

  // A chapter placed after the newest entry, a progress line whose parent is
  // on no line, belongs to the newest message.
  auto marks = marks::read_marks(path, std::vector<std::string>{newest});
  ASSERT_TRUE(marks.has_value());
  ASSERT_TRUE(marks->anchors.contains(newest));
  EXPECT_EQ(marks->anchors.at(newest).message_id, real.last_message);
}

INSTANTIATE_TEST_SUITE_P(Four, RealTranscripts,
                         testing::Values(Real{"1ecba475-5b18-4058-a0cb-e87703f6f792", 35,
                                              "63f0fabd-c423-4290-9d1c-dafb57472b97", 1,
                                              "42612562-b352-4615-9a6a-22a48c6e8810"},
                                         Real{"3de3ff10-2c78-4b94-b22f-f8ffb14305f6", 51,
                                              "ce89bd9b-db7f-47b2-a2ac-deeb20918f26", 1,
                                              "8cbc78e5-3bb8-4fc0-9ca8-f6c70e68318c"},
                                         Real{"5e231473-1e70-45c5-9c18-6510ac844c99", 126,
                                              "f51c9113-584d-4b5d-8eb7-548453b4f400", 1,
                                              "abf36a70-75ee-4055-8564-b5128de31851"},
                                         Real{"70c88cff-cb35-404f-a974-2a08bab4e4bc", 82,
                                              "482799db-a3fa-412a-b7ce-fa7282eb7021", 1,
                                              "d29a1527-c505-4321-b31b-e82d0cadf41f"}));

}  // namespace
}  // namespace quillow_server::conversation
