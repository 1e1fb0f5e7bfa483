// How the tail cuts a transcript into runs of complete lines at the edges of
// its 1 MiB reads, and where the next read of the file starts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "fake_index.hpp"
#include "testing/temp_dir.hpp"
#include "transcripts/read_lines.hpp"
#include "transcripts/tail.hpp"

namespace {

namespace fs = std::filesystem;
using quillow_server::transcripts::created_ms;
using quillow_server::transcripts::read_chunk_bytes;
using quillow_server::transcripts::tail::LinesIndex;
using quillow_server::transcripts::tail::Tail;
using quillow_testing::FakeIndex;
using Runs = std::vector<std::string>;

constexpr std::size_t chunk = read_chunk_bytes;

TEST(TailChunking, RunsEndAtTheLastNewlineOfEachRead) {
  ASSERT_EQ(chunk, std::size_t{1} << 20);
  const std::string full_chunk_line = std::string(chunk - 1, 'a') + "\n";
  const std::string crossing = std::string(chunk, 'b') + "\n";
  struct Case {
    const char* name;
    std::string content;
    Runs runs;
    std::uint64_t next_start;  // where the following read of the file begins
  };
  const Case cases[] = {
      {"a newline as the last byte of a read",
       full_chunk_line + "c\n",
       {full_chunk_line, "c\n"},
       chunk + 2},
      {"a line that crosses the edge of a read",
       "x\n" + crossing + "y\n" + "partial",
       {"x\n", crossing + "y\n"},
       2 + crossing.size() + 2},
      {"no newline at all", "{\"partial\":", {}, 0},
      {"an empty file", "", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quillow_testing::TempDir dir;
    auto index = std::make_shared<FakeIndex>();
    Tail tail(dir.path(), std::vector<std::shared_ptr<LinesIndex>>{index});
    const fs::path file = dir.write("s.jsonl", c.content);
    EXPECT_TRUE(tail.read_one(file));
    EXPECT_TRUE(tail.read_one(file));
    const auto reads = index->take();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].start.offset, 0u);
    EXPECT_EQ(reads[0].runs, c.runs);
    EXPECT_EQ(reads[1].start.offset, c.next_start);
    EXPECT_TRUE(reads[1].runs.empty());
  }
}

// Lines of every size against the edges of the reads: short ones, ones that
// end just before or after an edge, ones spanning several reads. The line
// carried over an edge stays in the read buffer where it lies, moves to its
// front when the next read no longer fits behind it, or makes the buffer
// grow; in each case the runs must give back the file, newline for newline.
TEST(TailChunking, RunsGiveBackEveryLineWhateverItsSize) {
  std::mt19937 rng(7);
  const std::size_t sizes[] = {1,     80,        4'000,     chunk / 3,     chunk - 1,
                               chunk, chunk + 1, 2 * chunk, 3 * chunk + 17};
  std::string content;
  std::size_t lines = 0;
  while (content.size() < 24 * chunk) {
    const std::size_t size = sizes[std::uniform_int_distribution<std::size_t>(0, 8)(rng)];
    content.append(size, static_cast<char>('a' + lines % 26));
    content.push_back('\n');
    ++lines;
  }
  content += "unfinished";
  quillow_testing::TempDir dir;
  auto index = std::make_shared<FakeIndex>();
  Tail tail(dir.path(), std::vector<std::shared_ptr<LinesIndex>>{index});
  tail.read_one(dir.write("s.jsonl", content));
  const auto reads = index->take();
  ASSERT_EQ(reads.size(), 1u);
  std::string joined;
  for (const std::string& run : reads[0].runs) {
    ASSERT_FALSE(run.empty());
    ASSERT_EQ(run.back(), '\n');
    joined += run;
  }
  EXPECT_GT(reads[0].runs.size(), 8u);
  EXPECT_TRUE(joined == content.substr(0, content.size() - std::string("unfinished").size()));
}

TEST(TailChunking, CreatedIsTheBirthTimeInMilliseconds) {
  struct Case {
    const char* name;
    bool has_birth_time;
    std::int64_t seconds;
    std::uint32_t nanoseconds;
    double expected;
  };
  const Case cases[] = {
      {"with its fraction", true, 1'700'000'000, 250'000'000, 1'700'000'000'250.0},
      {"unavailable", false, 1'700'000'000, 0, 0.0},
      {"before the epoch", true, -1, 500'000'000, 0.0},
      {"the epoch itself", true, 0, 0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(created_ms(c.has_birth_time, c.seconds, c.nanoseconds), c.expected);
  }

  // A real file: its birth time when the file system keeps one, else 0.
  quillow_testing::TempDir dir;
  auto index = std::make_shared<FakeIndex>();
  Tail tail(dir.path(), std::vector<std::shared_ptr<LinesIndex>>{index});
  const auto now_ms = [] {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const double before = now_ms();
  const fs::path file = dir.write("s.jsonl", "{}\n");
  tail.read_one(file);
  const double after = now_ms();
  struct statx metadata {};
  ASSERT_EQ(::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &metadata), 0);
  const double created = index->take().at(0).start.created;
  if ((metadata.stx_mask & STATX_BTIME) == 0) {
    EXPECT_EQ(created, 0.0);
  } else {
    // File times come from a coarse clock that may lag a few milliseconds.
    EXPECT_GE(created, before - 1000);
    EXPECT_LE(created, after);
  }
}

}  // namespace
