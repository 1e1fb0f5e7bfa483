// The pattern and length tests of validated strings over large texts: they
// must stay linear and flat on the stack, as comment attachments arrive as
// data URLs of up to a few hundred megabytes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "contract/validated.hpp"

namespace {

using namespace quillow_server::contract;

void BM_NewFileDataHead(benchmark::State& state) {
  const std::string text =
      "data:image/png;base64," + std::string(static_cast<std::size_t>(state.range(0)), 'A');
  for (auto _ : state)
    benchmark::DoNotOptimize(NewFileData::refusal(text));
}
BENCHMARK(BM_NewFileDataHead)->Arg(1 << 20)->Arg(300 << 20);

// No comma at all: the search reads the whole text once.
void BM_NewFileDataNoComma(benchmark::State& state) {
  const std::string text = "data:" + std::string(static_cast<std::size_t>(state.range(0)), 'A');
  for (auto _ : state)
    benchmark::DoNotOptimize(NewFileData::refusal(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_NewFileDataNoComma)->Arg(1 << 20)->Arg(300 << 20);

// A huge comment body stops counting at its limit.
void BM_CommentBodyTooLong(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state)
    benchmark::DoNotOptimize(CommentBody::refusal(text));
}
BENCHMARK(BM_CommentBodyTooLong)->Arg(300 << 20);

void BM_Timestamp(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(Timestamp::try_from("2024-02-29T23:59:59.999Z"));
}
BENCHMARK(BM_Timestamp);

}  // namespace

BENCHMARK_MAIN();
