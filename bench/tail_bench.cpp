// The first read of every transcript (Tail::read_all) over a generated Claude
// Code projects folder, at one thread and at all cores, next to ripgrep
// counting "type":"assistant" lines over the same folder with the same number
// of threads: the reference speed of a plain scan.
//
// The corpus comes from tools/corpus-gen/gen_corpus.py (seeded). Environment:
//   VELQUIN_BENCH_CORPUS        an existing projects folder to read instead
//   VELQUIN_BENCH_CORPUS_BYTES  size of the generated corpus (default 1G)
//   VELQUIN_BENCH_NO_DOMINANT   when set, the generated corpus has no dominant
//                               file (gen_corpus.py --no-dominant)
// A generated corpus is kept in the system's temporary folder for later runs.
//
// BM_FirstRead feeds one stub index that counts the lines holding
// "type":"assistant" (what ripgrep reports): the tail's own cost.
// BM_FirstReadWithIndexes feeds the server's two real indexes, the artifact
// history and the message search index, in the server's order.
//
// BM_FirstReadWithIndexes also counts the page faults of each read: the
// first repetition builds its indexes in memory the process never touched
// (as the server's one first read does), later ones mostly in memory the
// earlier indexes gave back, so its time is the one that pays for them.
//
// Each reports MB/s and MB/s per core (bytes of transcript over wall time,
// divided by the threads); the tail's benchmarks add vs_rg, their speed over
// ripgrep's with the same thread count, ripgrep being run right before each
// read so that both meet the same load. Every benchmark is repeated, one read
// per repetition, and reported as mean, median, spread, min and max: ripgrep
// itself varies by several GB/s at eight threads (BM_Ripgrep shows how much),
// so the median of vs_rg is the figure.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <tbb/task_arena.h>

#include "transcripts/files.hpp"
#include "transcripts/tail.hpp"

#if __has_include("artifact_history/store.hpp") && __has_include("message_search/store.hpp")
#include "artifact_history/store.hpp"
#include "message_search/store.hpp"
#define VELQUIN_BENCH_REAL_INDEXES 1
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quillow_server::transcripts::tail::LineReader;
using quillow_server::transcripts::tail::LinesIndex;
using quillow_server::transcripts::tail::ReadStart;
using quillow_server::transcripts::tail::Tail;

constexpr std::string_view needle = R"("type":"assistant")";

// Counts the lines of each run that hold the needle.
class CountingIndex : public LinesIndex {
 public:
  std::unique_ptr<LineReader> reader(const ReadStart&) override {
    return std::make_unique<Reader>(*this);
  }
  std::atomic<std::uint64_t> lines{0};

 private:
  class Reader : public LineReader {
   public:
    explicit Reader(CountingIndex& index) : index_(index) {}
    void read(std::string_view run) override {
      std::size_t at = 0;
      while (at < run.size()) {
        const void* hit = ::memmem(run.data() + at, run.size() - at, needle.data(), needle.size());
        if (hit == nullptr) break;
        ++count_;
        const auto hit_at = static_cast<std::size_t>(static_cast<const char*>(hit) - run.data());
        const std::size_t newline = run.find('\n', hit_at);
        at = newline == std::string_view::npos ? run.size() : newline + 1;
      }
    }
    bool keep() && override {
      index_.lines += count_;
      return count_ > 0;
    }

   private:
    CountingIndex& index_;
    std::uint64_t count_ = 0;
  };
};

struct Corpus {
  fs::path folder;
  std::uint64_t bytes = 0;
  std::size_t files = 0;
  fs::path largest;
  std::uint64_t largest_bytes = 0;
};

Corpus& corpus() {
  static Corpus corpus = [] {
    Corpus c;
    if (const char* given = std::getenv("VELQUIN_BENCH_CORPUS")) {
      c.folder = given;
    } else {
      const char* size_env = std::getenv("VELQUIN_BENCH_CORPUS_BYTES");
      const std::string size = size_env != nullptr ? size_env : "1G";
      const bool flat = std::getenv("VELQUIN_BENCH_NO_DOMINANT") != nullptr;
      c.folder = fs::temp_directory_path() / ("velquin-tail-bench-" + size + (flat ? "-flat" : ""));
      if (!fs::exists(c.folder / ".complete")) {
        const fs::path generator = fs::path(__FILE__).parent_path().parent_path() / "tools" /
                                   "corpus-gen" / "gen_corpus.py";
        fs::remove_all(c.folder);
        const std::string command = "python3 '" + generator.string() + "' '" + c.folder.string() +
                                    "' --bytes " + size + (flat ? " --no-dominant" : "");
        std::fprintf(stderr, "generating the corpus: %s\n", command.c_str());
        if (std::system(command.c_str()) != 0) {
          std::fprintf(stderr, "corpus generation failed\n");
          std::exit(1);
        }
        std::FILE* done = std::fopen((c.folder / ".complete").c_str(), "w");
        if (done != nullptr) std::fclose(done);
      }
    }
    for (const auto& file : quillow_server::transcripts::transcript_files(c.folder)) {
      struct stat metadata {};
      if (::stat(file.c_str(), &metadata) != 0) continue;
      const auto size = static_cast<std::uint64_t>(metadata.st_size);
      c.bytes += size;
      ++c.files;
      if (size > c.largest_bytes) {
        c.largest_bytes = size;
        c.largest = file;
      }
    }
    return c;
  }();
  return corpus;
}

void report(benchmark::State& state, double bytes, double seconds, int threads) {
  const double mb_per_s = bytes / 1e6 / seconds;
  state.counters["MB/s"] = mb_per_s;
  state.counters["MB/s/core"] = mb_per_s / threads;
  state.counters["corpus_MB"] = static_cast<double>(corpus().bytes) / 1e6;
}

double ripgrep_seconds(int threads);

// As report, with vs_rg: the read's speed over ripgrep's, from `rg_seconds`
// (ripgrep's time for the same bytes, run right before each read).
void report_against_ripgrep(benchmark::State& state, double bytes, double seconds, int threads,
                            double rg_seconds) {
  report(state, bytes, seconds, threads);
  if (seconds > 0 && rg_seconds > 0) state.counters["vs_rg"] = rg_seconds / seconds;
}

// One first read of the corpus into `indexes` inside `arena`; records and
// returns its wall time in seconds.
double timed_read_all(benchmark::State& state, tbb::task_arena& arena,
                      std::vector<std::shared_ptr<LinesIndex>> indexes) {
  Tail tail(corpus().folder, std::move(indexes));
  const auto started = std::chrono::steady_clock::now();
  arena.execute([&] { tail.read_all(); });
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  state.SetIterationTime(took.count());
  return took.count();
}

void BM_FirstRead(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  tbb::task_arena arena(threads);
  double seconds = 0;
  double bytes = 0;
  std::uint64_t lines = 0;
  double rg_seconds = 0;
  for (auto _ : state) {
    rg_seconds += ripgrep_seconds(threads);
    auto index = std::make_shared<CountingIndex>();
    seconds += timed_read_all(state, arena, {index});
    bytes += static_cast<double>(corpus().bytes);
    lines = index->lines;
  }
  report_against_ripgrep(state, bytes, seconds, threads, rg_seconds);
  state.counters["assistant_lines"] = static_cast<double>(lines);
}

// Minor page faults of the process so far.
long page_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

#ifdef VELQUIN_BENCH_REAL_INDEXES
void BM_FirstReadWithIndexes(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  tbb::task_arena arena(threads);
  double seconds = 0;
  double bytes = 0;
  std::size_t messages = 0;
  double rg_seconds = 0;
  long faults = 0;
  for (auto _ : state) {
    rg_seconds += ripgrep_seconds(threads);
    auto artifacts = std::make_shared<quillow_server::artifact_history::store::ArtifactHistory>();
    auto search = std::make_shared<quillow_server::message_search::store::MessageIndex>();
    const long faults_before = page_faults();
    seconds += timed_read_all(state, arena, {artifacts, search});
    faults += page_faults() - faults_before;
    bytes += static_cast<double>(corpus().bytes);
    messages = search->size();
  }
  report_against_ripgrep(state, bytes, seconds, threads, rg_seconds);
  state.counters["indexed_messages"] = static_cast<double>(messages);
  state.counters["page_faults"] = static_cast<double>(faults);
}
#endif

void BM_LargestFileAlone(benchmark::State& state) {
  double seconds = 0;
  double bytes = 0;
  for (auto _ : state) {
    auto index = std::make_shared<CountingIndex>();
    Tail tail(corpus().folder, {index});
    const auto started = std::chrono::steady_clock::now();
    tail.read_one(corpus().largest);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    state.SetIterationTime(took.count());
    seconds += took.count();
    bytes += static_cast<double>(corpus().largest_bytes);
  }
  report(state, bytes, seconds, 1);
  state.counters["file_MB"] = static_cast<double>(corpus().largest_bytes) / 1e6;
}

// One run of ripgrep from the distribution over the corpus with `threads`
// threads (its output discarded); its wall time in seconds, or a negative
// number when it could not be started.
double ripgrep_seconds(int threads) {
  const std::string jobs = std::to_string(threads);
  const std::string folder = corpus().folder.string();
  const std::string pattern(needle);
  std::vector<const char*> argv{
      "rg", "-c", "--no-ignore", "-j", jobs.c_str(), pattern.c_str(), folder.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, "rg", &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  return took.count();
}

// The reference scan alone, for its speed and its spread.
void BM_Ripgrep(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  double seconds = 0;
  double bytes = 0;
  for (auto _ : state) {
    const double took = ripgrep_seconds(threads);
    if (took < 0) {
      state.SkipWithError("rg could not be started");
      break;
    }
    state.SetIterationTime(took);
    seconds += took;
    bytes += static_cast<double>(corpus().bytes);
  }
  report(state, bytes, seconds, threads);
}

constexpr int kRepetitions = 7;

void repeated(benchmark::internal::Benchmark* b) {
  b->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(kRepetitions)
      ->ComputeStatistics(
          "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ComputeStatistics("max", [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end());
      });
}

void all_core_args(benchmark::internal::Benchmark* b) {
  b->Arg(1);
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  if (cores > 1) b->Arg(cores);
  b->ArgName("threads");
  repeated(b);
}

BENCHMARK(BM_Ripgrep)->Apply(all_core_args);
BENCHMARK(BM_FirstRead)->Apply(all_core_args);
#ifdef VELQUIN_BENCH_REAL_INDEXES
BENCHMARK(BM_FirstReadWithIndexes)->Apply(all_core_args);
#endif
BENCHMARK(BM_LargestFileAlone)->Apply(repeated);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Generate (when needed) and warm the page cache before anything is timed.
  const Corpus& c = corpus();
  std::fprintf(stderr, "corpus: %s, %zu files, %.1f MB, largest %.1f MB\n", c.folder.c_str(),
               c.files, static_cast<double>(c.bytes) / 1e6,
               static_cast<double>(c.largest_bytes) / 1e6);
  {
    auto index = std::make_shared<CountingIndex>();
    Tail warm(c.folder, {index});
    warm.read_all();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
