// A board scene in the shape a drawn board has (950 freehand elements of 200
// points, a 3.4 MB save body; bench/board_scene.py writes the same shape for
// the HTTP figures of bench/board_save_bench.sh), through each step of a save
// and a read:
//   the JSON reader: the save body read straight to the scene's text (what a
//     save takes), and read as contract::SceneSave (a tree of values: what
//     a body in another form takes);
//   the JSON writer: such a tree written compact, the scene file written
//     pretty from the text, the GET answer;
//   the store: a whole save (the body read, the 12 MB file written and
//     flushed) and the opening of a saved scene file;
//   an element of many members (8,000 to 128,000), read as a save reads it:
//     the time per member must not grow with the count.
// Each reports its allocations per run beside its time.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "boards/content.hpp"
#include "contract/request_readers.hpp"
#include "json/writer.hpp"
#include "testing/counting_new.hpp"
#include "testing/temp_dir.hpp"
#include "testing/values.hpp"

namespace {

namespace boards = quillow_server::boards;
namespace contract = quillow_server::contract;
namespace json = quillow_server::json;

// A number with two decimals, as a drawing tool writes its coordinates.
std::string coordinate(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string text = buf;
  while (text.back() == '0')
    text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

// The body of one save: `elements` freehand elements of `points` points,
// written with the blanks a browser's JSON writer leaves out and Python's
// puts in (", " and ": "), as bench/board_scene.py writes it.
std::string save_body(int elements, int points) {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> step(-3, 6);
  std::uniform_real_distribution<double> place(0, 4000);
  std::string out = R"({"clientId": "0c0c0c0c-0000-4000-8000-00000000000c", "scene": )";
  out += R"({"type": "excalidraw", "version": 2, "source": "velquin", "elements": [)";
  for (int e = 0; e < elements; ++e) {
    if (e > 0) out += ", ";
    out += R"({"id": "freedraw-)" + std::to_string(e) + R"(", "type": "freedraw", "x": )" +
           coordinate(place(rng)) + ", \"y\": " + coordinate(place(rng)) +
           R"(, "width": 120.5, "height": 80.25, "strokeColor": "#1e1e1e", "strokeWidth": 2, )"
           R"("opacity": 100, "seed": )" +
           std::to_string(rng() >> 33) + R"(, "version": 12, "isDeleted": false, "points": [)";
    double x = 0;
    double y = 0;
    for (int p = 0; p < points; ++p) {
      x += step(rng);
      y += step(rng) - 1.5;
      if (p > 0) out += ", ";
      out += "[" + coordinate(x) + ", " + coordinate(y) + "]";
    }
    out += R"(], "pressures": [], "simulatePressure": true})";
  }
  out += R"(], "appState": {"viewBackgroundColor": "#ffffff", "gridSize": null, )"
         R"("zoom": {"value": 1}, "scrollX": 0, "scrollY": 0}, "files": {}}})";
  return out;
}

const std::string& body() {
  static const std::string text = save_body(950, 200);
  return text;
}

contract::SceneSave read_body() {
  return *contract::from_body<contract::SceneSave>(body());
}

// Runs `step` per iteration and reports the blocks it allocated per run.
template <class Step>
void measure(benchmark::State& state, Step&& step) {
  std::size_t before = quillow_testing::blocks_taken.load();
  std::size_t runs = 0;
  for (auto _ : state) {
    step();
    ++runs;
  }
  state.counters["allocations"] =
      static_cast<double>(quillow_testing::blocks_taken.load() - before) /
      static_cast<double>(runs);
}

void BM_ReadSaveBody(benchmark::State& state) {
  measure(state, [] { benchmark::DoNotOptimize(read_body()); });
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body().size()));
}
BENCHMARK(BM_ReadSaveBody)->Unit(benchmark::kMillisecond);

// The reading a save takes: the body straight to the scene's text.
void BM_ReadSaveBodyAsText(benchmark::State& state) {
  measure(state, [] { benchmark::DoNotOptimize(boards::read_scene_save(body())); });
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body().size()));
}
BENCHMARK(BM_ReadSaveBodyAsText)->Unit(benchmark::kMillisecond);

void BM_WriteSceneCompact(benchmark::State& state) {
  const auto save = read_body();
  measure(state, [&] { benchmark::DoNotOptimize(contract::to_compact(save.scene)); });
}
BENCHMARK(BM_WriteSceneCompact)->Unit(benchmark::kMillisecond);

void BM_WriteSceneFilePretty(benchmark::State& state) {
  const boards::HeldScene held{.version = 3, .scene = contract::to_compact(read_body().scene)};
  std::size_t size = 0;
  measure(state, [&] {
    std::string out;
    json::Writer w(out, json::Writer::Style::pretty);
    w.begin_object();
    quillow_server::json_store::PayloadFormat<boards::HeldScene>::write(held, w);
    w.end_object();
    size = out.size();
    benchmark::DoNotOptimize(out);
  });
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_WriteSceneFilePretty)->Unit(benchmark::kMillisecond);

// A save body whose one element carries `members` members beside its id and
// type ("k0": 0, "k1": 1, ...): each name must be told apart from all before
// it in its object, which costs the same per member at any count.
std::string many_members_body(std::int64_t members) {
  std::string out = R"({"clientId":"0c0c0c0c-0000-4000-8000-00000000000c","scene":{"appState":{},)"
                    R"("elements":[{"id":"e","type":"rectangle","version":1)";
  for (std::int64_t k = 0; k < members; ++k)
    out += ",\"k" + std::to_string(k) + "\":" + std::to_string(k);
  return out + "}]}}";
}

// The save reading of such a body; "per_member" is the time per member.
void BM_ReadSaveBodyManyMembers(benchmark::State& state) {
  const std::string text = many_members_body(state.range(0));
  measure(state, [&] {
    auto save = boards::read_scene_save(text);
    if (!save) state.SkipWithError("not read");
    benchmark::DoNotOptimize(save);
  });
  state.counters["per_member"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadSaveBodyManyMembers)
    ->Arg(8'000)
    ->Arg(32'000)
    ->Arg(128'000)
    ->Unit(benchmark::kMillisecond);

const json::Uuid kBoard = quillow_testing::uuid("aaaaaaaa-0000-4000-8000-000000000001");

// A save as the route makes it: the body read to text, the scene file
// written from it and flushed, the text kept.
void BM_SaveScene(benchmark::State& state) {
  quillow_testing::TempDir dir;
  boards::Content content(dir.path());
  const auto at = quillow_testing::at("2024-05-01T10:00:00.000Z");
  measure(state, [&] {
    auto save = boards::read_scene_save(body());
    if (!save || !content.save_scene(kBoard, std::move(*save), at)) {
      state.SkipWithError("save failed");
    }
  });
}
BENCHMARK(BM_SaveScene)->Unit(benchmark::kMillisecond);

void BM_ReadSceneAnswer(benchmark::State& state) {
  quillow_testing::TempDir dir;
  boards::Content content(dir.path());
  (void)content.save_scene(kBoard, read_body(), quillow_testing::at("2024-05-01T10:00:00.000Z"));
  measure(state, [&] { benchmark::DoNotOptimize(content.scene_text(kBoard)); });
}
BENCHMARK(BM_ReadSceneAnswer)->Unit(benchmark::kMillisecond);

void BM_OpenSavedScene(benchmark::State& state) {
  quillow_testing::TempDir dir;
  (void)boards::Content(dir.path())
      .save_scene(kBoard, read_body(), quillow_testing::at("2024-05-01T10:00:00.000Z"));
  measure(state, [&] {
    boards::Content content(dir.path());
    benchmark::DoNotOptimize(content.scene_store(kBoard));
  });
}
BENCHMARK(BM_OpenSavedScene)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
