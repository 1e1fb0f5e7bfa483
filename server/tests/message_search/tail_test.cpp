// The index fed by the real transcript tail: a first read, then appended
// lines read from the stored offset.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "message_search/lines.hpp"
#include "message_search/store.hpp"
#include "testing/temp_dir.hpp"
#include "transcripts/tail.hpp"

namespace quillow_server::message_search::store {
namespace {

using namespace search_testing;

TEST(FedByTheTail, AppendedLinesContinueTheRun) {
  quillow_testing::TempDir dir;
  const auto file = dir.write("proj/session-1.jsonl",
                              prompt("u1", "2026-01-01T10:00:00Z", "first question") + "\n" +
                                  assistant("a1", "2026-01-01T10:00:01Z", text_block("an answer")) +
                                  "\n" + prompt("u9", "2026-01-01T10:00:02Z", "unfinished"));
  auto index = std::make_shared<MessageIndex>();
  transcripts::tail::Tail tail(dir.path(), {index});
  EXPECT_FALSE(tail.read_all());
  const auto all = [](std::string_view) { return true; };
  EXPECT_EQ(index->search(fold::Query("answer"), all).hits.size(), 1u);
  EXPECT_TRUE(index->search(fold::Query("unfinished"), all).hits.empty());

  {
    std::ofstream out(file, std::ios::app);
    out << "\n" << assistant("a2", "2026-01-01T10:00:03Z", text_block("another answer")) << "\n";
  }
  EXPECT_FALSE(tail.read_changed({file}));
  // The line without its newline is read once it has one; it is a prompt, so
  // the reply after it starts a message of its own.
  const auto r = index->search(fold::Query("answer"), all);
  ASSERT_EQ(r.hits.size(), 2u);
  EXPECT_EQ(r.hits[0].message_id, "a2");
  EXPECT_EQ(r.hits[0].session_id, "session-1");
  EXPECT_EQ(r.hits[1].message_id, "a1");
  EXPECT_EQ(index->search(fold::Query("unfinished"), all).hits.size(), 1u);
}

}  // namespace
}  // namespace quillow_server::message_search::store
