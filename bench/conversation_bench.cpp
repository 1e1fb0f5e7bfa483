// Reading conversations from a long transcript: the newest page (the tail
// only), a page whose cursor sits near the start of the file (a backwards
// needle search through nearly all of it), and the chapter marks (one forward
// pass plus one backwards read per marked entry), and the newest page of a
// transcript that ends on a parent no line carries (a needle search through
// all of it).
//
// The 200 MB transcripts are generated at start into a temporary folder with
// a fixed seed, shaped like a heavy Claude Code session: short prompts, the
// model's one-block-per-line replies, and tool results that carry most of the
// bytes (a long tail of 1-3 MB results).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "conversation/marks.hpp"
#include "conversation/page.hpp"
#include "conversation/schema.hpp"
#include "random.hpp"
#include "testing/temp_dir.hpp"

namespace {

using bench::Random;

using namespace quillow_server;

constexpr std::uint64_t kTargetBytes = 200ull << 20;

struct Generated {
  std::filesystem::path path;
  std::string near_start_cursor;  // an entry about 1% into the file
};

class Generator {
 public:
  Generator(std::ofstream& out, int marks) : out_(out), marks_(marks) {}

  Generated run(const std::filesystem::path& path) {
    Generated g{path, {}};
    int next_mark = 0;
    for (int turn = 0; written_ < kTargetBytes; ++turn) {
      const std::string prompt_id = "prompt-" + std::to_string(turn);
      emit(user_prompt(prompt_id));
      const int steps = 2 + static_cast<int>(random_.below(9));
      for (int s = 0; s < steps; ++s) {
        if (random_.below(3) == 0) {
          emit(assistant_text());
        } else {
          emit(assistant_tool());
          emit(tool_result(prompt_id));
        }
      }
      if (next_mark < marks_ && written_ >= (next_mark + 1) * (kTargetBytes / (marks_ + 1))) {
        emit(mark_call(next_mark++));
      }
      if (g.near_start_cursor.empty() && written_ >= kTargetBytes / 100)
        g.near_start_cursor = last_;
    }
    return g;
  }

 private:
  std::string uuid() {
    char buf[40];
    std::snprintf(buf, sizeof buf, "6f1e2d3c-0000-4000-8000-%012llx",
                  static_cast<unsigned long long>(++count_));
    return buf;
  }
  std::string timestamp() {
    const std::uint64_t s = count_;
    char buf[32];
    std::snprintf(buf, sizeof buf, "2026-01-%02lluT%02llu:%02llu:%02llu.%03lluZ",
                  static_cast<unsigned long long>(1 + s / 86400 % 28),
                  static_cast<unsigned long long>(s / 3600 % 24),
                  static_cast<unsigned long long>(s / 60 % 60),
                  static_cast<unsigned long long>(s % 60),
                  static_cast<unsigned long long>(s * 7 % 1000));
    return buf;
  }
  std::string words(std::size_t bytes) {
    static const char* const kWords[] = {"the ",  "file ",    "test ",   "build ", "fails ",
                                         "when ", "reading ", "server ", "line ",  "value "};
    std::string s;
    while (s.size() < bytes)
      s += kWords[random_.below(10)];
    return s;
  }
  std::string head(const std::string& id, const char* type) {
    std::string l =
        "{\"parentUuid\":" + (last_.empty() ? std::string("null") : "\"" + last_ + "\"") +
        ",\"isSidechain\":false,\"userType\":\"external\",\"cwd\":\"/home/me/project\","
        "\"sessionId\":\"0f6f1a52-2c1e-4a3e-9d59-0b1c2d3e4f50\",\"version\":\"2.0.0\","
        "\"gitBranch\":\"main\",\"type\":\"" +
        type + "\",";
    last_ = id;
    return l;
  }
  std::string user_prompt(const std::string& prompt_id) {
    const std::string id = uuid();
    return head(id, "user") + "\"message\":{\"role\":\"user\",\"content\":\"" +
           words(80 + random_.below(400)) + "\"},\"uuid\":\"" + id + "\",\"timestamp\":\"" +
           timestamp() + "\",\"promptId\":\"" + prompt_id + "\",\"origin\":{\"kind\":\"human\"}}";
  }
  std::string assistant_text() {
    const std::string id = uuid();
    return head(id, "assistant") +
           "\"message\":{\"id\":\"msg_01\",\"type\":\"message\",\"role\":\"assistant\","
           "\"model\":\"claude\",\"content\":[{\"type\":\"text\",\"text\":\"" +
           words(200 + random_.below(1500)) +
           "\"}],\"usage\":{\"input_tokens\":10,\"output_tokens\":200}},\"uuid\":\"" + id +
           "\",\"timestamp\":\"" + timestamp() + "\"}";
  }
  std::string assistant_tool() {
    const std::string id = uuid();
    return head(id, "assistant") +
           "\"message\":{\"id\":\"msg_01\",\"type\":\"message\",\"role\":\"assistant\","
           "\"content\":[{\"type\":\"tool_use\",\"id\":\"toolu_" +
           std::to_string(count_) + "\",\"name\":\"Bash\",\"input\":{\"command\":\"" +
           words(40 + random_.below(200)) + "\",\"description\":\"" + words(30) +
           "\"}}]},\"uuid\":\"" + id + "\",\"timestamp\":\"" + timestamp() + "\"}";
  }
  std::string tool_result(const std::string& prompt_id) {
    const std::string id = uuid();
    // Mostly a few KB; one in a hundred results is 1-3 MB (a file read, an image).
    const std::size_t size = random_.below(100) == 0 ? (1u << 20) + random_.below(2u << 20)
                                                     : 500 + random_.below(20'000);
    const std::string body = words(size);
    return head(id, "user") +
           "\"message\":{\"role\":\"user\",\"content\":[{\"tool_use_id\":\"toolu_" +
           std::to_string(count_ - 1) + "\",\"type\":\"tool_result\",\"content\":\"" + body +
           "\",\"is_error\":false}]},\"uuid\":\"" + id + "\",\"timestamp\":\"" + timestamp() +
           "\",\"promptId\":\"" + prompt_id + "\",\"toolUseResult\":{\"stdout\":\"" + body +
           "\",\"stderr\":\"\",\"interrupted\":false}}";
  }
  std::string mark_call(int n) {
    const std::string id = uuid();
    return head(id, "assistant") +
           "\"message\":{\"id\":\"msg_02\",\"role\":\"assistant\",\"content\":[{\"type\":"
           "\"tool_use\",\"id\":\"toolu_mark_" +
           std::to_string(n) +
           "\",\"name\":\"mcp__ccd_session__mark_chapter\",\"input\":{\"title\":\"Chapter " +
           std::to_string(n) + "\"}}]},\"uuid\":\"" + id + "\",\"timestamp\":\"" + timestamp() +
           "\"}";
  }
  void emit(const std::string& line) {
    out_ << line << '\n';
    written_ += line.size() + 1;
  }

  std::ofstream& out_;
  const int marks_;
  Random random_{0x5eed'c0de'2026ull};
  std::uint64_t count_ = 0;
  std::uint64_t written_ = 0;
  std::string last_;
};

// One generated transcript per mark count, made on first use and removed at exit.
const Generated& transcript(int marks) {
  static quillow_testing::TempDir dir;
  static std::map<int, Generated> made;
  auto it = made.find(marks);
  if (it == made.end()) {
    const auto path = dir.path() / ("marks-" + std::to_string(marks) + ".jsonl");
    std::ofstream out(path, std::ios::binary);
    Generator generator(out, marks);
    it = made.emplace(marks, generator.run(path)).first;
  }
  return it->second;
}

void BM_FirstPage(benchmark::State& state) {
  const auto& t = transcript(0);
  for (auto _ : state) {
    auto page = conversation::read_page(t.path, std::nullopt, 10);
    if (!page || page->messages.empty()) state.SkipWithError("no page");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_FirstPage)->Unit(benchmark::kMillisecond);

void BM_PageNearStart(benchmark::State& state) {
  const auto& t = transcript(0);
  for (auto _ : state) {
    auto page = conversation::read_page(t.path, t.near_start_cursor, 10);
    if (!page || page->messages.empty()) state.SkipWithError("no page");
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(t.path)));
}
BENCHMARK(BM_PageNearStart)->Unit(benchmark::kMillisecond);

// The generated transcript ending on a Stop hook's progress line whose parent
// no line carries, as Claude Code writes them: the newest page pays for the
// break with one needle search through the rest of the file.
const std::filesystem::path& transcript_ending_on_a_break() {
  static quillow_testing::TempDir dir;
  static const std::filesystem::path path = [] {
    const auto broken = dir.path() / "break.jsonl";
    std::filesystem::copy_file(transcript(0).path, broken);
    std::ofstream out(broken, std::ios::binary | std::ios::app);
    out << "{\"parentUuid\":\"6f1e2d3c-ffff-4000-8000-000000000000\",\"isSidechain\":false,"
           "\"type\":\"progress\",\"data\":{\"type\":\"hook_progress\",\"hookEvent\":\"Stop\"},"
           "\"uuid\":\"6f1e2d3c-ffff-4000-8000-000000000001\","
           "\"timestamp\":\"2026-02-01T00:00:00.000Z\"}\n";
    return broken;
  }();
  return path;
}

void BM_FirstPageAfterABreak(benchmark::State& state) {
  const auto& path = transcript_ending_on_a_break();
  for (auto _ : state) {
    auto page = conversation::read_page(path, std::nullopt, 10);
    if (!page || page->messages.empty()) state.SkipWithError("no page");
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_FirstPageAfterABreak)->Unit(benchmark::kMillisecond);

void BM_ReadMarks(benchmark::State& state) {
  const int marks = static_cast<int>(state.range(0));
  const auto& t = transcript(marks);
  for (auto _ : state) {
    auto read = conversation::marks::read_marks(t.path, {});
    if (!read || read->agent.size() != static_cast<std::size_t>(marks)) {
      state.SkipWithError("wrong marks");
    }
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_ReadMarks)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// One line read as an entry: a tool result whose 20 KB result is skipped
// unbuilt, and a model text line that is read whole.
void BM_ReadEntry(benchmark::State& state) {
  const std::string body(20'000, 'x');
  const std::string result =
      "{\"parentUuid\":\"p\",\"isSidechain\":false,\"type\":\"user\",\"message\":{\"role\":"
      "\"user\",\"content\":[{\"tool_use_id\":\"toolu_1\",\"type\":\"tool_result\","
      "\"content\":\"" +
      body +
      "\"}]},\"uuid\":\"u\",\"timestamp\":\"2026-01-01T10:00:00.000Z\",\"toolUseResult\":{"
      "\"stdout\":\"" +
      body + "\",\"stderr\":\"\"}}";
  const std::string text =
      "{\"parentUuid\":\"p\",\"isSidechain\":false,\"type\":\"assistant\",\"message\":{\"id\":"
      "\"msg_01\",\"role\":\"assistant\",\"content\":[{\"type\":\"text\",\"text\":\"" +
      std::string(1000, 'w') + "\"}]},\"uuid\":\"u\",\"timestamp\":\"2026-01-01T10:00:00.000Z\"}";
  const std::string& line = state.range(0) == 0 ? result : text;
  for (auto _ : state) {
    auto entry = conversation::schema::read_entry(line);
    if (!entry) state.SkipWithError("unreadable");
    benchmark::DoNotOptimize(entry);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
  state.SetLabel(state.range(0) == 0 ? "tool result" : "model text");
}
BENCHMARK(BM_ReadEntry)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
