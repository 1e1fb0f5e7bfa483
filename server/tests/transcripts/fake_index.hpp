#pragma once

// A line index that records what the tail hands it.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transcripts/lines_index.hpp"

namespace quillow_testing {

class FakeIndex : public quillow_server::transcripts::tail::LinesIndex {
 public:
  // One read of one file as this index saw it.
  struct Read {
    quillow_server::transcripts::tail::ReadStart start;
    std::vector<std::string> runs;
    bool kept = false;
  };

  explicit FakeIndex(bool keep_result = true) : keep_result_(keep_result) {}

  std::unique_ptr<quillow_server::transcripts::tail::LineReader> reader(
      const quillow_server::transcripts::tail::ReadStart& start) override {
    if (on_reader) on_reader();
    auto read = std::make_shared<Read>(Read{start, {}, false});
    {
      std::lock_guard lock(mutex_);
      reads_.push_back(read);
    }
    return std::make_unique<Reader>(std::move(read), keep_result_);
  }

  // Copies of the reads so far, in the order their readers were made.
  std::vector<Read> reads() const {
    std::lock_guard lock(mutex_);
    std::vector<Read> out;
    for (const auto& read : reads_)
      out.push_back(*read);
    return out;
  }

  std::vector<Read> take() {
    auto out = reads();
    std::lock_guard lock(mutex_);
    reads_.clear();
    return out;
  }

  // Called at the start of every `reader` call.
  std::function<void()> on_reader;

 private:
  class Reader : public quillow_server::transcripts::tail::LineReader {
   public:
    Reader(std::shared_ptr<Read> read, bool keep_result)
        : read_(std::move(read)), keep_result_(keep_result) {}
    void read(std::string_view lines) override { read_->runs.emplace_back(lines); }
    bool keep() && override {
      read_->kept = true;
      return keep_result_;
    }

   private:
    std::shared_ptr<Read> read_;
    const bool keep_result_;
  };

  const bool keep_result_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Read>> reads_;
};

}  // namespace quillow_testing
