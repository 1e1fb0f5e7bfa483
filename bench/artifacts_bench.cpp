// The artifact byte scan alone, in GB/s, over the transcripts of a generated
// projects folder (tool results carry most of their bytes), and the whole
// per-run work of the artifact history's reader (scan plus reading each
// candidate as JSON) over runs where artifact results are frequent.
//
// For comparison, BM_ProseRead runs the message index's reader (its byte
// pre-filter and the parsing of the lines that pass it) over the same corpus.
//
// The corpus comes from tools/corpus-gen/gen_corpus.py (seeded), the same
// folder the tail benchmark uses. Environment:
//   VELQUIN_BENCH_CORPUS        an existing projects folder to read instead
//   VELQUIN_BENCH_CORPUS_BYTES  size of the generated corpus (default 1G)

#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "artifact_history/scan.hpp"
#include "artifact_history/store.hpp"
#include "contract/host.hpp"
#include "message_search/store.hpp"
#include "transcripts/files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillow_server;

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every transcript of the corpus, in memory.
const std::vector<std::string>& corpus() {
  static const std::vector<std::string> files = [] {
    fs::path folder;
    if (const char* given = std::getenv("VELQUIN_BENCH_CORPUS")) {
      folder = given;
    } else {
      const char* size_env = std::getenv("VELQUIN_BENCH_CORPUS_BYTES");
      const std::string size = size_env != nullptr ? size_env : "1G";
      folder = fs::temp_directory_path() / ("velquin-tail-bench-" + size);
      if (!fs::exists(folder / ".complete")) {
        const fs::path generator = fs::path(__FILE__).parent_path().parent_path() / "tools" /
                                   "corpus-gen" / "gen_corpus.py";
        fs::remove_all(folder);
        const std::string command =
            "python3 '" + generator.string() + "' '" + folder.string() + "' --bytes " + size;
        std::fprintf(stderr, "generating the corpus: %s\n", command.c_str());
        if (std::system(command.c_str()) != 0) {
          std::fprintf(stderr, "corpus generation failed\n");
          std::exit(1);
        }
        std::FILE* done = std::fopen((folder / ".complete").c_str(), "w");
        if (done != nullptr) std::fclose(done);
      }
    }
    std::vector<std::string> out;
    for (const auto& file : transcripts::transcript_files(folder))
      out.push_back(read_whole(file));
    return out;
  }();
  return files;
}

double corpus_bytes() {
  double bytes = 0;
  for (const auto& f : corpus())
    bytes += static_cast<double>(f.size());
  return bytes;
}

// The scan in 1 MiB runs cut at line ends, as the tail hands them over.
std::size_t scan_file(std::string_view file) {
  std::size_t candidates = 0;
  while (!file.empty()) {
    std::size_t end = std::min(file.size(), std::size_t{1} << 20);
    const std::size_t newline = file.rfind('\n', end - 1);
    if (newline != std::string_view::npos && end < file.size()) end = newline + 1;
    candidates += artifact_history::scan::candidate_lines(file.substr(0, end)).size();
    file.remove_prefix(end);
  }
  return candidates;
}

// Argument: threads (0: all cores).
void BM_ArtifactScan(benchmark::State& state) {
  const auto& files = corpus();
  const int threads = static_cast<int>(state.range(0));
  tbb::task_arena arena(threads == 0 ? tbb::task_arena::automatic : threads);
  double seconds = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    arena.execute([&] {
      tbb::parallel_for(std::size_t{0}, files.size(), std::size_t{1},
                        [&](std::size_t i) { benchmark::DoNotOptimize(scan_file(files[i])); });
    });
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    state.SetIterationTime(took.count());
    seconds += took.count();
  }
  const double gb = corpus_bytes() * static_cast<double>(state.iterations()) / 1e9;
  state.counters["GB/s"] = gb / seconds;
  state.counters["corpus_MB"] = corpus_bytes() / 1e6;
}

// The message index's reader over the corpus, in 1 MiB runs, on one thread.
void BM_ProseRead(benchmark::State& state) {
  const auto& files = corpus();
  double seconds = 0;
  for (auto _ : state) {
    message_search::store::MessageIndex index;
    const auto started = std::chrono::steady_clock::now();
    for (const auto& file : files) {
      auto reader = index.reader(transcripts::tail::ReadStart{"/p/x.jsonl", 1, 0});
      std::string_view rest = file;
      while (!rest.empty()) {
        std::size_t end = std::min(rest.size(), std::size_t{1} << 20);
        const std::size_t newline = rest.rfind('\n', end - 1);
        if (newline != std::string_view::npos && end < rest.size()) end = newline + 1;
        reader->read(rest.substr(0, end));
        rest.remove_prefix(end);
      }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    state.SetIterationTime(took.count());
    seconds += took.count();
  }
  state.counters["GB/s"] = corpus_bytes() * static_cast<double>(state.iterations()) / 1e9 / seconds;
}

// Runs of 1 MiB where every 20th line is an artifact result (publication or
// deletion) among large tool results: the reader's scan plus JSON reading.
void BM_EventReader(benchmark::State& state) {
  std::string run;
  const std::string big(20000, 'y');
  for (int i = 0; run.size() < (std::size_t{1} << 20); ++i) {
    if (i % 20 == 0) {
      run +=
          R"({"parentUuid":"p","type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t","content":"ok"}]},"sessionId":"11111111-2222-3333-4444-555555555555","timestamp":"2026-01-01T10:00:00.000Z","toolUseResult":{"url":"https://)" +
          std::string(contract::claude_web_host) + "/artifact/a" + std::to_string(i) +
          R"(","title":"Chart","seq":)" + std::to_string(i) + R"(,"version":"v)" +
          std::to_string(i) + "\"}}\n";
    } else {
      run +=
          R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t","content":"x"}]},"timestamp":"2026-01-01T10:00:00.000Z","toolUseResult":{"stdout":")" +
          big + "\"}}\n";
    }
  }
  artifact_history::store::ArtifactHistory history;
  std::size_t events = 0;
  for (auto _ : state) {
    auto reader = history.reader(transcripts::tail::ReadStart{"/p/x.jsonl", 1, 0});
    reader->read(run);
    events = static_cast<artifact_history::store::EventReader&>(*reader).found().size();
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(run.size()) * state.iterations());
  state.counters["events_per_run"] = static_cast<double>(events);
}

}  // namespace

BENCHMARK(BM_ArtifactScan)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_ProseRead)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EventReader)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
