/*
 * Exercises the tail that reads transcript files under a projects folder and hands their complete
 * lines to each line index, with FakeIndex standing in for the indexes so that every read's start
 * offset, runs and keep call can be checked. The tail tests write real files in a temporary
 * folder, call read_one, read_changed or read_all, then take the recorded reads. Because take
 * clears what it returns, the next call's reads are seen alone. The first index answers keep with
 * false and the second with true, so the two differ only in that answer. The last two tests check
 * the file listing and the name rule on their own.
 */
#include "transcripts/tail.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <tbb/task_arena.h>

#include <fstream>
#include <functional>

#include "fake_index.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "transcripts/files.hpp"
#include "transcripts/read_lines.hpp"

namespace {

namespace fs = std::filesystem;
using quillow_server::transcripts::is_transcript;
using quillow_server::transcripts::transcript_files;
using quillow_server::transcripts::tail::Progress;
using quillow_server::transcripts::tail::Tail;
using quillow_testing::FakeIndex;
using Runs = std::vector<std::string>;

// Opens in append and binary mode, so the text lands after the existing bytes unchanged, as a
// writer adding lines would; the stream flushes and closes when the function returns.
void append(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << text;
}

class TailTest : public ::testing::Test {
 protected:
  // Builds a tail over projects_ that feeds both fake indexes. The overlong-line tests pass a
  // smaller max_line so a line can exceed it cheaply; the default lets a 3 MiB line through whole.
  std::shared_ptr<Tail> make_tail(
      std::size_t max_line = quillow_server::transcripts::tail::default_max_line_bytes) {
    return std::make_shared<Tail>(
        projects_,
        std::vector<std::shared_ptr<quillow_server::transcripts::tail::LinesIndex>>{first_,
                                                                                    second_},
        max_line);
  }

  quillow_testing::TempDir dir_;
  const fs::path projects_ = dir_.path() / "projects";
  // first_'s readers answer keep with false and second_'s with true, so a read_one that returns
  // true shows the result does not need every index to agree.
  std::shared_ptr<FakeIndex> first_ = std::make_shared<FakeIndex>(false);
  std::shared_ptr<FakeIndex> second_ = std::make_shared<FakeIndex>(true);
  // Built from the fields above, which are declared earlier and so are already set when this
  // initializer runs.
  std::shared_ptr<Tail> tail_ = make_tail();
};

TEST_F(TailTest, FinalLineWithoutNewlineWaitsForItsNewline) {
  const fs::path file = dir_.write("projects/p/s.jsonl", "{\"a\":1}\n{\"b\":");
  // The partial second line is held back: each index gets one run holding only the complete line,
  // from offset 0, and both readers are kept even though first_'s keep returns false.
  EXPECT_TRUE(tail_->read_one(file));
  for (const auto& index : {first_, second_}) {
    const auto reads = index->take();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].start.offset, 0u);
    EXPECT_EQ(reads[0].runs, Runs{"{\"a\":1}\n"});
    EXPECT_TRUE(reads[0].kept);
  }

  append(file, "2}\n");
  EXPECT_TRUE(tail_->read_one(file));
  const auto reads = first_->take();
  ASSERT_EQ(reads.size(), 1u);
  // 8 is the length of the first line with its newline, so the held-back bytes are read again with
  // their ending and reach the index as one whole line.
  EXPECT_EQ(reads[0].start.offset, 8u);
  EXPECT_EQ(reads[0].runs, Runs{"{\"b\":2}\n"});
}

TEST_F(TailTest, NothingNewStillMakesAndKeepsReaders) {
  const fs::path file = dir_.write("projects/s.jsonl", "{}\n");
  tail_->read_one(file);
  first_->take();
  EXPECT_TRUE(tail_->read_one(file));  // the second index says "changed"
  const auto reads = first_->take();
  ASSERT_EQ(reads.size(), 1u);
  // 3 is the end of "{}\n": the reader starts where the last read stopped, gets no runs, and is
  // still kept.
  EXPECT_EQ(reads[0].start.offset, 3u);
  EXPECT_TRUE(reads[0].runs.empty());
  EXPECT_TRUE(reads[0].kept);
}

TEST_F(TailTest, LongLineReachesEachReaderWholeInOneRun) {
  // The line holds about 3 MiB between its braces, so it cannot fit in the chunk that also holds
  // the first line.
  const std::string long_line = "{\"x\":\"" + std::string(3 << 20, 'y') + "\"}\n";
  const fs::path file = dir_.write("projects/s.jsonl", "{}\n" + long_line + "{\"z\":1}\n{\"w\"");
  tail_->read_one(file);
  for (const auto& index : {first_, second_}) {
    const auto reads = index->take();
    ASSERT_EQ(reads.size(), 1u);
    const auto& runs = reads[0].runs;
    // Two runs per index: the long line's pieces are joined and handed together with the short
    // line after it, while the unfinished "{"w"" at the end is held back.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], "{}\n");  // the first chunk's one complete line
    EXPECT_EQ(runs[1], long_line + "{\"z\":1}\n");
  }
}

TEST_F(TailTest, ShrunkOrReplacedFileIsReadFromTheStart) {
  const fs::path file = dir_.write("projects/s.jsonl", "{\"old\":1}\n{\"old\":2}\n");
  tail_->read_one(file);
  first_->take();

  struct Case {
    const char* name;
    std::function<void()> change;
    std::string expected;
  };
  // Both changes leave the path naming something other than what was read. The first is 8 bytes,
  // below the 20 already read. The second is a different 30-byte file moved over the path, so its
  // greater length alone would not reveal the change. Either way, the whole content is expected
  // from offset 0.
  const Case cases[] = {
      {"truncated below the offset", [&] { dir_.write("projects/s.jsonl", "{\"t\":1}\n"); },
       "{\"t\":1}\n"},
      {"replaced by a longer file",
       [&] {
         // Written outside projects_ and renamed over the transcript, so the path names a new file
         // in one step.
         const fs::path other = dir_.write("other.jsonl", "{\"replaced\":1}\n{\"replaced\":2}\n");
         fs::rename(other, file);
       },
       "{\"replaced\":1}\n{\"replaced\":2}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    tail_->read_one(file);
    const auto reads = first_->take();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].start.offset, 0u);
    EXPECT_EQ(reads[0].runs, Runs{c.expected});
  }
}

TEST_F(TailTest, DeletedFileIsSkippedSilently) {
  const fs::path file = dir_.write("projects/s.jsonl", "{}\n");
  tail_->read_one(file);
  first_->take();
  // The path was read before, so the tail knows it; once it is gone, read_one returns false, makes
  // no reader and logs nothing.
  fs::remove(file);
  quillow_testing::LogCapture log;
  EXPECT_FALSE(tail_->read_one(file));
  EXPECT_TRUE(first_->take().empty());
  EXPECT_TRUE(log.messages().empty());
}

// The first read takes each file's metadata once, while listing: a file
// deleted after that and before its read is passed over as silently as one
// deleted before the listing, and nothing of it is kept.
TEST_F(TailTest, FileDeletedBetweenListingAndReadIsSkippedSilently) {
  const fs::path large = dir_.write("projects/a/large.jsonl", std::string(4000, 'x') + "\n");
  const fs::path small = dir_.write("projects/b/small.jsonl", "{}\n");
  // One thread: the largest file is read first, and its reader deletes the
  // other one.
  first_->on_reader = [&] { fs::remove(small); };
  quillow_testing::LogCapture log;
  // A one-thread arena makes read_all go through the files one after another, so the deletion
  // comes before the small file's turn rather than beside it.
  tbb::task_arena one(1);
  one.execute([&] { tail_->read_all(); });
  EXPECT_TRUE(log.messages().empty());
  std::vector<fs::path> kept;
  // Only second_ keeps; the kept reads there show the deleted file left no kept reader behind.
  for (const auto& read : second_->reads()) {
    if (read.kept) kept.push_back(read.start.path);
  }
  EXPECT_EQ(kept, std::vector<fs::path>{large});
  // Progress goes away once the first read has ended, even with a file lost on the way.
  EXPECT_EQ(tail_->progress(), std::nullopt);

  // Written again, it is read from its start.
  first_->on_reader = nullptr;
  dir_.write("projects/b/small.jsonl", "{\"a\":1}\n");
  // Clears the first read's records, so the next take holds only this call's reads.
  second_->take();
  EXPECT_TRUE(tail_->read_changed({small}));
  const auto reads = second_->take();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].start.offset, 0u);
  EXPECT_EQ(reads[0].runs, Runs{"{\"a\":1}\n"});
}

// Anything but a regular file under a transcript's name: a FIFO would block a
// plain open or read forever, a device never end. None is opened, no reader
// is made, one warning names it, and once it is a file it is read from 0.
TEST_F(TailTest, IrregularFilesAreSkippedWithOneWarning) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string why;
  };
  const Case cases[] = {
      {"a folder", [](const fs::path& at) { fs::create_directories(at); },
       "Is a directory (os error 21)"},
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
       "not a regular file"},
      {"a link to a device", [](const fs::path& at) { fs::create_symlink("/dev/null", at); },
       "not a regular file"},
  };
  for (const Case& c : cases) {
    const fs::path file = projects_ / "odd.jsonl";
    // Called each round; the folder already exists after the first case, which create_directories
    // accepts.
    fs::create_directories(projects_);
    c.make(file);
    {
      quillow_testing::LogCapture log;
      // Two failing calls on the same path, yet exactly one message is expected: the tail warns
      // once for it, not once per attempt.
      EXPECT_FALSE(tail_->read_one(file)) << c.name;
      EXPECT_FALSE(tail_->read_changed({file})) << c.name;
      EXPECT_EQ(log.messages(),
                std::vector<std::string>{"transcript not read: " + file.string() + ": " + c.why})
          << c.name;
    }
    EXPECT_TRUE(first_->take().empty()) << c.name;

    // fs::remove deletes the empty folder, the FIFO or the link itself, never /dev/null.
    fs::remove(file);
    dir_.write("projects/odd.jsonl", "{}\n");
    EXPECT_TRUE(tail_->read_one(file)) << c.name;
    const auto reads = first_->take();
    ASSERT_EQ(reads.size(), 1u) << c.name;
    // Nothing was remembered from the failed attempts, so the regular file is read from offset 0.
    EXPECT_EQ(reads[0].start.offset, 0u) << c.name;
    EXPECT_EQ(reads[0].runs, Runs{"{}\n"}) << c.name;
    // Removed so the next case can put its own kind of entry under the same name.
    fs::remove(file);
  }
}

TEST_F(TailTest, FailedReadForgetsTheOffset) {
  // The same file (same device and inode) before and after the failure, seen
  // through a link that points elsewhere for one read.
  const fs::path real = dir_.write("real.jsonl", "{\"a\":1}\n");
  const fs::path folder = projects_ / "folder";
  fs::create_directories(folder);
  const fs::path link = projects_ / "s.jsonl";
  fs::create_symlink(real, link);
  EXPECT_TRUE(tail_->read_one(link));
  EXPECT_EQ(first_->take().at(0).runs, Runs{"{\"a\":1}\n"});

  fs::remove(link);
  // The link now leads to a folder, so reading through it fails with one logged message.
  fs::create_directory_symlink(folder, link);
  quillow_testing::LogCapture log;
  EXPECT_FALSE(tail_->read_one(link));
  EXPECT_EQ(log.messages().size(), 1u);
  first_->take();

  fs::remove(link);
  // Back to the same real file. Had the offset of 8 survived the failure, nothing new would be
  // read; the full line from offset 0 shows that the offset was dropped.
  fs::create_symlink(real, link);
  tail_->read_one(link);
  const auto reads = first_->take();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].start.offset, 0u);
  EXPECT_EQ(reads[0].runs, Runs{"{\"a\":1}\n"});
}

TEST_F(TailTest, OverlongLinesAreSkippedOnceAndNeverReadAgain) {
  // The limit is one read chunk, so the run of x's passes it long before any newline appears.
  constexpr std::size_t max_line = quillow_server::transcripts::read_chunk_bytes;
  auto tail = make_tail(max_line);
  // 3 MiB and no newline yet: a writer that never ends its line.
  const fs::path file = dir_.write("projects/s.jsonl", "{}\n" + std::string(3 << 20, 'x'));
  quillow_testing::LogCapture log;
  tail->read_one(file);
  auto reads = first_->take();
  ASSERT_EQ(reads.size(), 1u);
  // Only the line before the overlong one is handed on; the x's are dropped, and one warning names
  // the file.
  EXPECT_EQ(reads[0].runs, Runs{"{}\n"});
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"transcript line longer than 1048576 bytes skipped: " +
                                     file.string()});

  // The newline that ends the overlong line arrives now, with three more of its bytes before it
  // and one whole line after it.
  append(file, "xxx\n{\"next\":1}\n");
  tail->read_one(file);
  reads = first_->take();
  ASSERT_EQ(reads.size(), 1u);
  // 3 + 3145728 = 3145731 is the end of the bytes already skipped: the rest of the long line, up
  // to its newline, is dropped without a run, and the next line comes alone.
  EXPECT_EQ(reads[0].start.offset, 3u + (3 << 20));  // not from the start again
  EXPECT_EQ(reads[0].runs, Runs{"{\"next\":1}\n"});
  // Still one message: finishing a skipped line logs nothing more.
  EXPECT_EQ(log.messages().size(), 1u);
}

// A line found too long only when its newline arrives: the lines after it in
// the same chunk are still handed over, and the partial one kept for later.
TEST_F(TailTest, OverlongLineEndingInAChunkKeepsTheLinesAfterIt) {
  constexpr std::size_t max_line = quillow_server::transcripts::read_chunk_bytes;
  auto tail = make_tail(max_line);
  // With M as the limit, the line is 1.5 M bytes, longer than the limit but ended by a newline
  // inside the file.
  const std::string over(max_line + (max_line / 2), 'x');
  const fs::path file = dir_.write("projects/s.jsonl", "{}\n" + over + "\n{\"a\":1}\n{\"b\"");
  quillow_testing::LogCapture log;
  tail->read_one(file);
  auto reads = first_->take();
  ASSERT_EQ(reads.size(), 1u);
  // The overlong line is dropped between the two short lines, which still reach the index as
  // separate runs, and "{"b"" is held back.
  EXPECT_EQ(reads[0].runs, (Runs{"{}\n", "{\"a\":1}\n"}));
  EXPECT_EQ(log.messages().size(), 1u);

  append(file, ":2}\n");
  tail->read_one(file);
  reads = first_->take();
  ASSERT_EQ(reads.size(), 1u);
  // 3 for "{}\n", then the overlong line, then 9 for its newline and "{"a":1}\n": 3 + 1.5 M + 9 is
  // where the held-back "{"b"" starts, so it is read again with its ending.
  EXPECT_EQ(reads[0].start.offset, 3u + over.size() + 9u);
  EXPECT_EQ(reads[0].runs, Runs{"{\"b\":2}\n"});
}

TEST_F(TailTest, ReadChangedReadsEachListedTranscriptOnce) {
  const fs::path a = dir_.write("projects/p/a.jsonl", "{}\n");
  const fs::path b = dir_.write("projects/q/b.jsonl", "{}\n");
  const fs::path outside = dir_.write("elsewhere/c.jsonl", "{}\n");
  const fs::path not_transcript = dir_.write("projects/p/notes.txt", "{}\n");

  // Only a is read, and once. outside lies beyond projects_, the second a is a duplicate, and
  // notes.txt is not a transcript. The last path is spelled from projects_ but leads through .. to
  // outside's file.
  EXPECT_TRUE(tail_->read_changed(
      {a, outside, a, not_transcript, projects_ / ".." / "elsewhere" / "c.jsonl"}));
  auto reads = first_->take();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].start.path, a);

  // An empty list reads every transcript under projects_: a again, with nothing new, and b;
  // outside stays unread.
  EXPECT_TRUE(tail_->read_changed({}));  // everything
  reads = first_->take();
  ASSERT_EQ(reads.size(), 2u);
  std::vector<fs::path> paths{reads[0].start.path, reads[1].start.path};
  // Sorted because the test does not rely on the order in which the two files were read.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<fs::path>{a, b}));
}

TEST_F(TailTest, FirstReadReportsProgressUntilItEnds) {
  // Before any read, progress already has a value, with a total of 0 bytes.
  EXPECT_EQ(tail_->progress()->total_bytes, 0u);
  std::uint64_t total = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string content(static_cast<std::size_t>(i) * 7, 'x');
    dir_.write("projects/p" + std::to_string(i % 17) + "/s" + std::to_string(i) + ".jsonl",
               content + "\n");
    // Each file holds 7i bytes plus its newline, so the total is 7 × 44850 + 300 = 314250.
    total += content.size() + 1;
  }
  std::atomic<int> checked{0};
  // Runs at the start of each reader call, in the middle of read_all, hence the atomic counter; a
  // failed ASSERT here returns from the lambda only.
  first_->on_reader = [&] {
    const auto progress = tail_->progress();
    ASSERT_TRUE(progress.has_value());
    EXPECT_EQ(progress->total_bytes, total);
    EXPECT_LE(progress->read_bytes, total);
    ++checked;
  };
  EXPECT_TRUE(tail_->read_all());
  // 300 checks means first_ made one reader per file.
  EXPECT_EQ(checked.load(), 300);
  EXPECT_EQ(tail_->progress(), std::nullopt);
  EXPECT_TRUE(tail_->first_read_done());

  // Every file read whole, each by its own reader.
  std::uint64_t handed = 0;
  // The bytes handed across all of second_'s runs add up to the total, and every reader was kept.
  for (const auto& read : second_->reads()) {
    EXPECT_TRUE(read.kept);
    for (const auto& run : read.runs)
      handed += run.size();
  }
  EXPECT_EQ(handed, total);
}

TEST(TranscriptFiles, WalksEveryDepthInPathOrder) {
  quillow_testing::TempDir dir;
  const fs::path root = dir.path();
  dir.write("a.jsonl", "");
  dir.write("a/b.jsonl", "");
  dir.write("a/notes.txt", "");
  dir.write("folder.jsonl/inside.jsonl", "");  // a folder named like a transcript
  dir.write("z/.jsonl", "");                   // no extension
  dir.write("z/c.JSONL", "");
  fs::create_directory_symlink(root, root / "z" / "loop");  // a link loop ends
  // The listing compares component by component, so a/b.jsonl comes before a.jsonl because the
  // component a sorts before a.jsonl. A folder named like a transcript is entered but not listed,
  // z/.jsonl and c.JSONL are left out, and the link back to root does not make the walk loop.
  EXPECT_EQ(transcript_files(root),
            (std::vector<fs::path>{root / "a" / "b.jsonl", root / "a.jsonl",
                                   root / "folder.jsonl" / "inside.jsonl"}));
  // A missing root gives an empty list.
  EXPECT_TRUE(transcript_files(root / "missing").empty());
}

TEST(IsTranscript, ExtensionIsExactlyJsonl) {
  EXPECT_TRUE(is_transcript("/p/x.jsonl"));
  EXPECT_TRUE(is_transcript("x.y.jsonl"));
  EXPECT_FALSE(is_transcript("/p/x.JSONL"));
  // Letter case counts, and a name that is only .jsonl counts as having no extension.
  EXPECT_FALSE(is_transcript("/p/.jsonl"));
  EXPECT_FALSE(is_transcript("/p/x.jsonl.bak"));
  EXPECT_FALSE(is_transcript("/p/x.json"));
}

}  // namespace
