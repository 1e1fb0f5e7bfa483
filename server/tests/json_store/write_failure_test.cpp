// What a store's caller is told, and what its memory and its file hold, when
// the disk fails at one step of the store's write. Up to the rename nothing
// has changed: the write fails and both keep the old value. Once the new file
// is in place, memory follows the file: a failed flush of the folder is
// logged and the change counts as done. Answered as failed, the change was
// gone from memory but back after a restart, and a client's retry stored it
// twice.

#include <errno.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json_store/records.hpp"
#include "json_store/store.hpp"
#include "json_store/test_payloads.hpp"
#include "testing/failing_disk.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/values.hpp"

namespace quillow_server::json_store {
namespace {

namespace stdfs = std::filesystem;
using quillow_testing::DiskStep;
using quillow_testing::FailingDisk;
using quillow_testing::LogCapture;
using quillow_testing::TempDir;
using testing::Names;
using testing::Note;

struct Step {
  const char* name;
  DiskStep step;
  // Whether the change is answered as done and held in memory and in the
  // file; otherwise the error is the disk's and both keep the old value.
  bool done;
};

const Step kSteps[] = {
    {"the temporary file's write", DiskStep::temporary_write, false},
    {"the temporary file's flush", DiskStep::temporary_flush, false},
    {"the rename over the store file", DiskStep::rename, false},
    {"the folder's flush after the rename", DiskStep::folder_flush, true},
};

// What one change made while a step fails leaves behind.
struct Outcome {
  bool answered_done = false;
  int error_code = 0;
  std::vector<std::string> memory;
  std::vector<std::string> file;  // as a fresh store over the file reads it
};

std::vector<std::string> expected_values(const Step& step) {
  if (step.done) return {"A", "B"};
  return {"A"};
}

// The one warning of a folder whose flush failed, or none.
std::vector<std::string> expected_warnings(const Step& step, const stdfs::path& folder) {
  if (!step.done) return {};
  return {
      "a folder was not flushed to disk after a write, which a power loss may undo: "
      "Input/output error (os error 5) at path \"" +
      folder.string() + "\""};
}

std::vector<std::string> names_in(const stdfs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

void expect_outcome(const Step& step, const Outcome& outcome) {
  EXPECT_EQ(outcome.answered_done, step.done);
  EXPECT_EQ(outcome.error_code, step.done ? 0 : EIO);
  EXPECT_EQ(outcome.memory, expected_values(step));
  EXPECT_EQ(outcome.file, expected_values(step));
}

// JsonStore::update: the change is made on a copy that becomes the value
// once written.
TEST(StoreWriteFailure, UpdateAtEachStep) {
  using Store = JsonStore<Names>;
  const auto names = [](const Store& store) {
    return store.read([](const Names& n) { return n.names; });
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    TempDir dir;
    const auto path = dir.path() / "names.json";
    auto store = Store::open(path, Names{});
    ASSERT_TRUE(store.has_value());
    ASSERT_TRUE(store->update([](Names& n) { n.names.push_back("A"); }).has_value());

    LogCapture log;
    Outcome outcome;
    {
      FailingDisk disk(step.step, dir.path(), EIO);
      const auto written = store->update([](Names& n) { n.names.push_back("B"); });
      EXPECT_TRUE(disk.failed());
      outcome.answered_done = written.has_value();
      if (!written) outcome.error_code = written.error().code;
    }
    outcome.memory = names(*store);
    auto reopened = Store::open(path, Names{});
    ASSERT_TRUE(reopened.has_value()) << reopened.error().message;
    outcome.file = names(*reopened);

    expect_outcome(step, outcome);
    EXPECT_EQ(log.messages(), expected_warnings(step, dir.path()));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"names.json"});
  }
}

// JsonStore::update_in_place through a record list's append (the path of a
// new comment): the record is appended to the value itself and taken back
// when the write fails.
TEST(StoreWriteFailure, AppendInPlaceAtEachStep) {
  using Notes = Records<Note>;
  const auto names = [](const Notes& notes) {
    std::vector<std::string> out;
    for (const Note& n : notes.read_all())
      out.push_back(n.name);
    return out;
  };
  const auto note = [](const char* name, const char* id) {
    return Note{"2024-05-01T10:00:00.000Z", quillow_testing::uuid(id), name};
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    TempDir dir;
    auto notes = Notes::open(dir.path());
    ASSERT_TRUE(notes.has_value());
    ASSERT_TRUE(notes->add(note("A", "aaaaaaaa-0000-4000-8000-000000000001")).has_value());

    LogCapture log;
    Outcome outcome;
    {
      FailingDisk disk(step.step, dir.path(), EIO);
      const auto written = notes->add(note("B", "bbbbbbbb-0000-4000-8000-000000000002"));
      EXPECT_TRUE(disk.failed());
      outcome.answered_done = written.has_value();
      if (!written) outcome.error_code = written.error().code;
    }
    outcome.memory = names(*notes);
    auto reopened = Notes::open(dir.path());
    ASSERT_TRUE(reopened.has_value()) << reopened.error().message;
    outcome.file = names(*reopened);

    expect_outcome(step, outcome);
    EXPECT_EQ(log.messages(), expected_warnings(step, dir.path()));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"notes.json"});
  }
}

}  // namespace
}  // namespace quillow_server::json_store
