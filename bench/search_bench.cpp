// The message search index: search latency at 100,000 and 1,000,000 indexed
// messages, the index's memory per prose byte and per message, and how soon a
// prose line appended to a 100 MB transcript can be found (end to end through
// the watcher and the tail).
//
// The messages are generated with a fixed seed, shaped like Claude Code's
// prose: short prompts and replies of one to a few sentences, several reply
// lines per turn, one transcript per 500 messages. Every query has a rare
// term (in about 1 message in 20,000) and a very common one (in nearly all).
//
// Latency figures are reported as counters: p50_ms and p99_ms over the
// iterations (Google Benchmark's own time column is the mean).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "artifact_history/store.hpp"
#include "message_search/store.hpp"
#include "random.hpp"
#include "testing/temp_dir.hpp"
#include "transcripts/tail.hpp"
#include "transcripts/watch_transcripts.hpp"

namespace {

using bench::Random;

using namespace quillow_server;
using message_search::store::MessageIndex;
using message_search::store::ProseCollector;
using transcripts::tail::ReadStart;

// Built once as a function-local static and seeded with 199, so every run sees the same list. The
// 90 fixed words come first, which is exactly the range the common draw in prose reaches. After
// them come 5000 lowercase words of 4 plus a draw below 8 letters.
const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w = {
        "the",     "a",      "to",      "of",         "and",     "in",       "is",       "that",
        "it",      "for",    "on",      "with",       "as",      "this",     "be",       "are",
        "not",     "you",    "or",      "by",         "can",     "from",     "Function", "file",
        "test",    "build",  "error",   "value",      "return",  "import",   "class",    "module",
        "config",  "server", "request", "response",   "session", "index",    "cache",    "line",
        "offset",  "buffer", "thread",  "lock",       "result",  "should",   "would",    "could",
        "make",    "read",   "write",   "check",      "update",  "change",   "add",      "remove",
        "fix",     "run",    "call",    "We",         "I",       "let",      "me",       "see",
        "now",     "first",  "then",    "next",       "also",    "because",  "when",     "if",
        "while",   "after",  "before",  "Transcript", "watcher", "debounce", "folder",   "path",
        "payload", "search", "history", "artifact",   "Größe",   "déjà",     "İstanbul", "naïve",
        "café",    "résumé"};
    // Identifier-like words make the vocabulary large and realistic.
    Random r(199);
    for (int i = 0; i < 5000; ++i) {
      std::string word;
      const std::size_t length = 4 + r.below(8);
      for (std::size_t k = 0; k < length; ++k)
        word.push_back(static_cast<char>('a' + r.below(26)));
      w.push_back(word);
    }
    return w;
  }();
  return words;
}

constexpr std::string_view kRare = "zephyrine";

// One message's prose: 20 to 80 words, Zipf-like (the first words of the
// vocabulary are by far the most frequent); "the" in nearly every one.
std::string prose(Random& r) {
  const auto& words = vocabulary();
  std::string out = "The";
  const std::size_t count = 20 + r.below(60);
  for (std::size_t i = 0; i < count; ++i) {
    // One separator in twelve is a newline, so a message's prose spans several lines; json_text
    // turns these into the two characters backslash and n.
    out.push_back(r.below(12) == 0 ? '\n' : ' ');
    // One draw in four picks from the whole vocabulary of 5090 words. The others draw a bound of 1
    // to 90 and then a rank below it, so low ranks win. Rank 0 ("the") is reachable under every
    // bound, but rank 89 only when the bound is 90.
    const std::size_t rank = r.below(4) == 0 ? r.below(words.size()) : r.below(r.below(90) + 1);
    out += words[rank];
    // Each word carries a one-in-a-million chance of adding the rare term. At about 50 words per
    // message on average (20 plus about 30), that is roughly one message in 20,000.
    if (r.below(1'000'000) == 0) out += std::string(" ") + std::string(kRare);
  }
  out.push_back('.');
  return out;
}

// Quotes the text as a JSON string, escaping only newline, quote and backslash. The generated
// prose has no other control characters, and multibyte UTF-8 bytes pass through unchanged.
std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

// Each field is a division and modulo of `seconds`, and the day is capped at 28 so every month
// stays valid. For example, 90,000 gives month 1, day 2, 01:00:00, and milliseconds 630000 % 1000
// = 0.
std::string timestamp(std::uint64_t seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "2026-%02d-%02dT%02d:%02d:%02d.%03dZ",
                static_cast<int>(1 + seconds / 2'600'000 % 12),
                static_cast<int>(1 + seconds / 86400 % 28), static_cast<int>(seconds / 3600 % 24),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                static_cast<int>(seconds * 7 % 1000));
  return buffer;
}

// Five draws, each masked to its field's width, give 8, 4, 3, 3 and 12 hex digits. The format
// fixes the leading 4 and a, so the string is always 36 characters, which fits the 40-byte buffer
// with its terminator.
std::string uuid(Random& r) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%08llx-%04llx-4%03llx-a%03llx-%012llx",
                static_cast<unsigned long long>(r.next() & 0xffffffff),
                static_cast<unsigned long long>(r.next() & 0xffff),
                static_cast<unsigned long long>(r.next() & 0xfff),
                static_cast<unsigned long long>(r.next() & 0xfff),
                static_cast<unsigned long long>(r.next() & 0xffffffffffff));
  return buffer;
}

std::string prompt_line(Random& r, const std::string& id, const std::string& at,
                        const std::string& prompt_id, const std::string& text) {
  (void)r;
  // A prompt carries its text as a plain JSON string under message.content, while a reply carries
  // an array holding one text block. These are the two content shapes the generated transcripts
  // contain.
  return R"({"parentUuid":null,"isSidechain":false,"userType":"external","type":"user","message":{"role":"user","content":)" +
         json_text(text) + R"(},"uuid":")" + id + R"(","timestamp":")" + at + R"(","promptId":")" +
         prompt_id + R"(","origin":{"kind":"human"}})";
}

std::string reply_line(const std::string& id, const std::string& at, const std::string& text) {
  return R"({"parentUuid":"p","isSidechain":false,"type":"assistant","message":{"id":"msg_01","role":"assistant","content":[{"type":"text","text":)" +
         json_text(text) + R"(}]},"uuid":")" + id + R"(","timestamp":")" + at + "\"}";
}

// The lines of one transcript holding `messages` prose messages.
std::string transcript(std::uint64_t seed, std::size_t messages) {
  Random r(2 * seed + 1);  // odd: never 0
  std::string out;
  std::uint64_t seconds = r.below(30'000'000);
  std::size_t made = 0;
  // `made` counts prompts and replies alike, so the transcript has exactly `messages` lines. The
  // reply loop stops at the limit, so with messages = 3 and a draw of 4 replies, only the prompt
  // and two replies are written. Seconds only grow, so timestamps stay in order.
  while (made < messages) {
    seconds += 1 + r.below(600);
    const std::string prompt_id = uuid(r);
    out += prompt_line(r, uuid(r), timestamp(seconds), prompt_id, prose(r)) + "\n";
    ++made;
    const std::size_t replies = 1 + r.below(4);
    for (std::size_t k = 0; k < replies && made < messages; ++k, ++made) {
      seconds += 1 + r.below(30);
      out += reply_line(uuid(r), timestamp(seconds), prose(r)) + "\n";
    }
  }
  return out;
}

constexpr std::size_t kMessagesPerFile = 500;

// What a build yields: the index, the session names a search scope admits, and the total bytes of
// prose the readers collected.
struct Built {
  std::unique_ptr<MessageIndex> index;
  std::unordered_set<std::string> sessions;
  double prose_bytes = 0;
};

// Builds an index of `messages` messages, in parallel, one file per job.
Built build(std::size_t messages) {
  Built b;
  b.index = std::make_unique<MessageIndex>();
  // Rounds up. For example, 1,000,001 messages make 2001 files, and the last file holds one
  // message.
  const std::size_t files = (messages + kMessagesPerFile - 1) / kMessagesPerFile;
  // One slot per file, so each parallel job adds only to its own slot; the slots are summed
  // serially afterwards.
  std::vector<double> prose(files);
  tbb::parallel_for(std::size_t{0}, files, [&](std::size_t f) {
    const std::string path = "/projects/p/" + std::to_string(f) + ".jsonl";
    auto reader = b.index->reader(ReadStart{path, 1000.0 + static_cast<double>(f), 0});
    // Seeding each file with f + 1 makes the transcripts differ from one another yet come out the
    // same on every run. The last file gets only the remainder of the messages.
    reader->read(transcript(f + 1, std::min(kMessagesPerFile, messages - f * kMessagesPerFile)));
    // The cast relies on the index's readers being ProseCollectors. keep() consumes the reader, so
    // the prose must be tallied before it.
    for (const auto& m : static_cast<ProseCollector&>(*reader).collected()) {
      prose[f] += static_cast<double>(m.prose.text.size());
    }
    std::move(*reader).keep();
  });
  for (std::size_t f = 0; f < files; ++f) {
    // Session names are the files' numbers as text, the same as each file's stem; BM_Search's
    // scope admits exactly these.
    b.sessions.insert(std::to_string(f));
    b.prose_bytes += prose[f];
  }
  return b;
}

// Caches one build per message count, so the many BM_Search argument sets share it. BM_Search
// calls this before its timing loop, so building is never timed.
Built& index_of(std::size_t messages) {
  static std::map<std::size_t, Built> built;
  auto it = built.find(messages);
  if (it == built.end()) it = built.emplace(messages, build(messages)).first;
  return it->second;
}

// Nearest-rank percentiles over the sorted samples. With 200 samples, p50 reads index 100 and p99
// index 198; the min keeps the index in range, for example with a single sample.
void report_latency(benchmark::State& state, std::vector<double>& ms) {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) {
    return ms[std::min(ms.size() - 1,
                       static_cast<std::size_t>(q * static_cast<double>(ms.size())))];
  };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = ms.back();
}

// The order matches the query numbers 0 to 5 used in search_arguments.
const std::vector<std::string> kQueries = {
    std::string(kRare),                 // 1 term, rare
    "the",                              // 1 term, common
    std::string(kRare) + " the",        // 2 terms, rare + common
    "the error",                        // 2 terms, common
    std::string(kRare) + " the value",  // 3 terms, rare + common
    "the error value",                  // 3 terms, common
};

// Arguments: messages, query number, threads (0: all cores).
void BM_Search(benchmark::State& state) {
  const auto messages = static_cast<std::size_t>(state.range(0));
  const std::string& q = kQueries[static_cast<std::size_t>(state.range(1))];
  const int threads = static_cast<int>(state.range(2));
  Built& b = index_of(messages);
  // The arena caps the threads the search may use, and 0 asks for automatic concurrency. Running
  // search inside execute keeps its parallel work within that cap.
  tbb::task_arena arena(threads == 0 ? tbb::task_arena::automatic : threads);
  const auto in_scope = [&b](std::string_view id) { return b.sessions.contains(std::string(id)); };
  std::vector<double> ms;
  std::size_t hits = 0;
  bool more = false;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    const auto result =
        arena.execute([&] { return b.index->search(message_search::fold::Query(q), in_scope); });
    const std::chrono::duration<double, std::milli> took =
        std::chrono::steady_clock::now() - started;
    ms.push_back(took.count());
    // Only the last iteration's hit count and more flag are reported; each iteration runs the same
    // query on an unchanged index.
    hits = result.hits.size();
    more = result.more;
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel("\"" + q + "\"");
  report_latency(state, ms);
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["more"] = more ? 1 : 0;
}

// 15 argument sets: each of the six queries at 100,000 and at 1,000,000 messages on all cores,
// then queries 0, 1 and 5 on one thread at 1,000,000.
void search_arguments(benchmark::internal::Benchmark* bench) {
  for (const std::int64_t q : {0, 1, 2, 3, 4, 5})
    bench->Args({100'000, q, 0});
  for (const std::int64_t q : {0, 1, 2, 3, 4, 5})
    bench->Args({1'000'000, q, 0});
  for (const std::int64_t q : {0, 1, 5})
    bench->Args({1'000'000, q, 1});
}

// Bytes of the heap in use: small blocks in every arena plus mmapped blocks.
std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Resident bytes of the process.
std::size_t resident() {
  // The second field of statm is the resident set in pages, taken here as 4096 bytes each. When
  // the file cannot be read or parsed, the result is 0.
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long long pages = 0;
  unsigned long long rss = 0;
  if (std::fscanf(statm, "%llu %llu", &pages, &rss) != 2) rss = 0;
  std::fclose(statm);
  return static_cast<std::size_t>(rss) * 4096;
}

// The heap the index holds after the first read, against its budget of
// three times the prose bytes plus 150 bytes per message.
void BM_IndexMemory(benchmark::State& state) {
  const auto messages = static_cast<std::size_t>(state.range(0));
  double index_bytes = 0;
  double rss_bytes = 0;
  double prose_bytes = 0;
  std::size_t indexed = 0;
  for (auto _ : state) {
    // Trimming before both readings returns free memory at the heap's ends, so the difference
    // reflects what the build still holds.
    malloc_trim(0);
    const auto before = heap_in_use();
    const auto rss_before = resident();
    Built b = build(messages);
    // Clearing the session set before the second reading leaves mostly the index counted.
    b.sessions.clear();
    malloc_trim(0);
    const auto after = heap_in_use();
    index_bytes = static_cast<double>(after - before);
    rss_bytes = static_cast<double>(resident()) - static_cast<double>(rss_before);
    prose_bytes = b.prose_bytes;
    indexed = b.index->size();
    // Destroying the index is paused so teardown stays out of the time; each argument runs a
    // single iteration.
    state.PauseTiming();
    b.index.reset();
    state.ResumeTiming();
  }
  const auto n = static_cast<double>(messages);
  state.counters["index_MB"] = index_bytes / 1e6;
  state.counters["rss_growth_MB"] = rss_bytes / 1e6;
  state.counters["prose_MB"] = prose_bytes / 1e6;
  state.counters["index_bytes_per_prose_byte"] = index_bytes / prose_bytes;
  state.counters["index_bytes_per_message"] = index_bytes / n;
  state.counters["messages"] = static_cast<double>(indexed);
  // For example, 100,000 messages with 30 MB of prose give a budget of 90 + 15 = 105 MB.
  state.counters["budget_MB"] = (3 * prose_bytes + 150 * n) / 1e6;
  state.counters["share_of_budget"] = index_bytes / (3 * prose_bytes + 150 * n);
}

// A transcript of about 100 MB (mostly tool results, as real ones are).
void write_big_transcript(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  Random r(11);
  // Each chunk holds four generated messages plus one tool result carrying 8000 bytes of stdout,
  // so tool results make up most of the file.
  const std::string stdout_text(8000, 'x');
  std::uint64_t seconds = 1000;
  std::uint64_t written = 0;
  // The loop stops at 100 << 20 = 104,857,600 bytes or just past it, since whole chunks are
  // written.
  while (written < 100ull << 20) {
    std::string chunk = transcript(r.next(), 4);
    chunk +=
        R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t","content":"x"}]},"uuid":")" +
        uuid(r) + R"(","timestamp":")" + timestamp(seconds++) +
        R"(","promptId":"p","toolUseResult":{"stdout":")" + stdout_text + "\"}}\n";
    out << chunk;
    written += chunk.size();
  }
}

// From appending a prose line to a 100 MB transcript to finding it.
void BM_Freshness(benchmark::State& state) {
  quillow_testing::TempDir dir;
  const std::filesystem::path projects = dir.path() / "projects";
  std::filesystem::create_directories(projects / "p");
  const std::filesystem::path file = projects / "p" / "fresh.jsonl";
  write_big_transcript(file);
  auto search = std::make_shared<MessageIndex>();
  auto artifacts = std::make_shared<artifact_history::store::ArtifactHistory>();
  // One tail feeds both indexes, artifact history first; the watcher's change callback does
  // nothing.
  auto tail = std::make_shared<transcripts::tail::Tail>(
      projects, std::vector<std::shared_ptr<transcripts::tail::LinesIndex>>{artifacts, search});
  auto watcher = transcripts::watch_transcripts(projects, tail, [] {});
  if (!watcher) {
    state.SkipWithError("the watcher did not start");
    return;
  }
  // The whole file is read once before timing, so each iteration measures only the line it
  // appends.
  tail->read_all();
  std::ofstream out(file, std::ios::binary | std::ios::app);
  Random r(23);
  std::vector<double> ms;
  int n = 0;
  for (auto _ : state) {
    // A token unique to each iteration means a hit can only come from the latest append.
    const std::string token = "freshtoken" + std::to_string(n++) + "q";
    out << reply_line(uuid(r), timestamp(5'000'000 + static_cast<std::uint64_t>(n)),
                      "Appended " + token + " now")
        << "\n";
    out.flush();
    // The clock starts after the flush, so writing the line is not counted.
    const auto started = std::chrono::steady_clock::now();
    const message_search::fold::Query query(token);
    // Polls every 0.5 ms with a scope that admits every session, giving up after 5 s.
    while (search->search(query, [](std::string_view) { return true; }).hits.empty()) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      if (std::chrono::steady_clock::now() - started > std::chrono::seconds(5)) {
        state.SkipWithError("the appended line was not found within 5 s");
        return;
      }
    }
    const std::chrono::duration<double, std::milli> took =
        std::chrono::steady_clock::now() - started;
    ms.push_back(took.count());
    // Manual time is in seconds, hence milliseconds divided by 1000.
    state.SetIterationTime(took.count() / 1000);
    // Let the watcher settle so the next append is a change of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  report_latency(state, ms);
  state.counters["transcript_MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}

}  // namespace

BENCHMARK(BM_Search)->Apply(search_arguments)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// One build per size: memory is read around a single build, not averaged.
BENCHMARK(BM_IndexMemory)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Freshness)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
