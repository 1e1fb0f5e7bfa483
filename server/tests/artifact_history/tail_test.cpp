// The history fed by the real transcript tail: only new events report a change.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "artifact_history/store.hpp"
#include "contract/host.hpp"
#include "testing/temp_dir.hpp"
#include "transcripts/tail.hpp"

namespace quillow_server::artifact_history::store {
namespace {

std::string url_of(std::string_view id) {
  return "https://" + std::string(contract::claude_web_host) + "/artifact/" + std::string(id);
}

// The trailing "\n" completes the line for the tail.
std::string publication(std::string_view id) {
  return R"({"type":"user","sessionId":"s1","timestamp":"2026-01-01T10:00:00Z","toolUseResult":{"url":")" +
         url_of(id) + R"(","seq":1}})" + "\n";
}

TEST(FedByTheTail, OnlyNewEventsAreAChange) {
  quillow_testing::TempDir dir;
  const auto file = dir.write("proj/s1.jsonl", publication("one"));
  auto history = std::make_shared<ArtifactHistory>();
  // The tail feeds the history, so its result tells whether the history changed.
  transcripts::tail::Tail tail(dir.path(), {history});
  EXPECT_TRUE(tail.read_all());
  // With nothing appended, a second read reports no change.
  EXPECT_FALSE(tail.read_changed({file}));  // nothing new
  {
    // Appending keeps the earlier bytes. The scope closes the stream before the tail reads.
    std::ofstream out(file, std::ios::app);
    out << R"({"type":"assistant"})"
        << "\n";
  }
  // A line without an event adds nothing.
  EXPECT_FALSE(tail.read_changed({file}));
  {
    std::ofstream out(file, std::ios::app);
    out << publication("two");
  }
  // The appended publication is a new URL, so the history changes.
  EXPECT_TRUE(tail.read_changed({file}));
  const auto events = history->events();
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[1].url(), url_of("two"));
}

}  // namespace
}  // namespace quillow_server::artifact_history::store
