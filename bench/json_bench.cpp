// Speed of the JSON core on the shapes the transcript reader meets: typical
// transcript lines read whole or as a record (unneeded members skipped), and
// lines whose one big member (a pasted file, an embedded image) is skipped.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace {

namespace json = quillow_server::json;

std::string typical_line(int i) {
  return R"({"parentUuid":"9f0e6c1a-4b7d-4c55-8a42-0d3b1f9c2e7a","isSidechain":false,"userType":"external","cwd":"/Users/someone/projects/velquin","sessionId":"3c1f8e2b-7a9d-4e61-b0c4-5d2a8f7e9b13","version":"1.0.58","gitBranch":"main","type":"assistant","message":{"id":"msg_01ABCDEF)" +
         std::to_string(i) +
         R"(","type":"message","role":"assistant","model":"claude-sonnet-4","content":[{"type":"text","text":"I'll look at the reader first.\nThe hot path reads each line once, so \"skip\" must be cheap: \u00e9\u20ac."},{"type":"tool_use","id":"toolu_01XYZ","name":"Read","input":{"file_path":"/Users/someone/projects/velquin/server/src/json/reader.cpp","limit":200}}],"stop_reason":null,"usage":{"input_tokens":4,"cache_creation_input_tokens":1234,"cache_read_input_tokens":56789,"output_tokens":321}},"requestId":"req_011CRx","uuid":"b2c4e6f8-1a3c-4e5f-8a9b-0c1d2e3f4a5b","timestamp":"2026-12-14T08:00:00.123Z"})";
}

// 1000 lines, each ending in '\n', the form over_lines expects.
std::string typical_lines() {
  std::string all;
  for (int i = 0; i < 1000; ++i) {
    all += typical_line(i);
    all += '\n';
  }
  return all;
}

// The members a line reader keeps; everything else is skipped.
constexpr json::Field kLineFields[] = {{"timestamp", json::Presence::optional},
                                       {"type", json::Presence::required},
                                       {"uuid", json::Presence::optional}};
// Unlisted::ignore lets read_record skip members missing from kLineFields, such as message,
// instead of failing on them.
constexpr json::RecordShape kLine{
    .name = "Line", .fields = kLineFields, .unlisted = json::Unlisted::ignore};

struct Line {
  std::string timestamp;
  std::string type;
  std::string uuid;
};

// Reads the three wanted members of a transcript line, skipping the rest.
json::Status read_line(std::string_view line, Line& out) {
  return json::read_document(line, [&](json::TextSource& s) {
    // field is an index into kLineFields, so 0 is timestamp, 1 is type and 2 is uuid; the ternary
    // must follow that array's order.
    return s.read_record(kLine, [&](auto& m, std::size_t field) {
      return json::store(m.read_string(), field == 0   ? out.timestamp
                                          : field == 1 ? out.type
                                                       : out.uuid);
    });
  });
}

template <class F>
void over_lines(std::string_view all, F&& each) {
  // Calls each for every line without its newline. It expects every line, the last included, to
  // end in '\n'; typical_lines guarantees that.
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t nl = all.find('\n', start);
    each(all.substr(start, nl - start));
    start = nl + 1;
  }
}

// Builds a full value for every line, the cost the record and skip benchmarks below are compared
// against.
void BM_ParseTypicalLines(benchmark::State& state) {
  const std::string all = typical_lines();
  for (auto _ : state) {
    over_lines(all, [](std::string_view line) {
      auto v = json::parse(line);
      benchmark::DoNotOptimize(v);
    });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_ParseTypicalLines);

void BM_ReadTypicalLinesAsRecords(benchmark::State& state) {
  const std::string all = typical_lines();
  for (auto _ : state) {
    over_lines(all, [](std::string_view line) {
      Line out;
      auto r = read_line(line, out);
      benchmark::DoNotOptimize(r);
      benchmark::DoNotOptimize(out);
    });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_ReadTypicalLinesAsRecords);

// Skips each whole line as one value without building anything, a lower bound for one pass over
// the text.
void BM_SkipTypicalLines(benchmark::State& state) {
  const std::string all = typical_lines();
  for (auto _ : state) {
    over_lines(all, [](std::string_view line) {
      json::Reader r(line);
      auto ok = r.skip_value();
      benchmark::DoNotOptimize(ok);
    });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_SkipTypicalLines);

// A line whose one member is a 50 MB string (a base64 image), the rest small.
void BM_ReadRecordSkippingLargeString(benchmark::State& state) {
  std::string line = R"({"type":"user","message":{"content":[{"type":"image","source":{"data":")";
  // 50u << 20 appends 52,428,800 bytes inside message, which kLine does not list, so read_line
  // skips the whole string.
  line.append(50u << 20, 'A');
  line +=
      R"("}}]},"uuid":"b2c4e6f8-1a3c-4e5f-8a9b-0c1d2e3f4a5b","timestamp":"2026-12-14T08:00:00.123Z"})";
  for (auto _ : state) {
    Line out;
    auto r = read_line(line, out);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_ReadRecordSkippingLargeString)->Unit(benchmark::kMillisecond);

// The same 50 MB string read (decoded, UTF-8 checked) instead of skipped.
void BM_ParseLargeString(benchmark::State& state) {
  std::string line = R"({"data":")";
  line.append(50u << 20, 'A');
  line += R"("})";
  for (auto _ : state) {
    // Parses the same 50 MB in full, for comparison with the skipped case above.
    auto v = json::parse(line);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_ParseLargeString)->Unit(benchmark::kMillisecond);

// A large member made of many small values (a long tool result as JSON).
void BM_SkipLargeStructuredMember(benchmark::State& state) {
  std::string line = R"({"type":"user","toolUseResult":[)";
  // 200,000 objects of about 72 bytes each, roughly 14 MB under toolUseResult, which read_line
  // skips as an unlisted member. The line has no timestamp, which is allowed because that field is
  // optional.
  for (int i = 0; i < 200000; ++i) {
    if (i > 0) line += ',';
    line += R"({"line":)" + std::to_string(i) +
            R"(,"text":"    return s.read_record(kLine, out);","ok":true})";
  }
  line += R"(],"uuid":"b2c4e6f8-1a3c-4e5f-8a9b-0c1d2e3f4a5b"})";
  for (auto _ : state) {
    Line out;
    auto r = read_line(line, out);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_SkipLargeStructuredMember)->Unit(benchmark::kMillisecond);

void BM_WriteCompact(benchmark::State& state) {
  const std::string all = typical_lines();
  std::vector<json::Value> values;
  // Parses every line once, before timing starts, so the loop measures writing only.
  over_lines(all, [&](std::string_view line) { values.push_back(*json::parse(line)); });
  std::string out;
  for (auto _ : state) {
    // clear keeps the capacity, so later iterations reuse the same buffer.
    out.clear();
    for (const auto& v : values)
      json::write_compact(out, v);
    benchmark::DoNotOptimize(out);
  }
  // After the loop, out holds the output of one iteration, so its size times the iteration count
  // gives the bytes written.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_WriteCompact);

}  // namespace

BENCHMARK_MAIN();
