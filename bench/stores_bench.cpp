// The cost of one change to a scope's store file: an update copies the whole
// list, writes the whole file in the pretty form, flushes it to disk and
// renames it into place. Measured on a comment list of 10,000 records.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "comments/comments.hpp"
#include "contract/comments.hpp"
#include "json_store/records.hpp"
#include "testing/temp_dir.hpp"

namespace {

using quillow_server::comments::Comments;
namespace contract = quillow_server::contract;
namespace json = quillow_server::json;
namespace json_store = quillow_server::json_store;

// Records differ only in the number in their body and their random id. The literals are
// dereferenced unchecked, so try_from must accept them.
contract::Comment comment_number(int i) {
  return contract::Comment{
      .body = *contract::CommentBody::try_from("A comment of ordinary length, number " +
                                               std::to_string(i) + ", about a session."),
      .created_at = *contract::Timestamp::try_from("2024-05-01T10:00:00.000Z"),
      .edited_at = std::nullopt,
      .files = {},
      .id = json::Uuid::random_v4(),
      .resolved_at = std::nullopt,
      .target = contract::ItemTargetSession{*contract::SessionId::try_from(
          "local_11111111-1111-4111-8111-111111111111")},
  };
}

void BM_UpdateOf10000Comments(benchmark::State& state) {
  quillow_testing::TempDir dir;
  auto comments = json_store::Records<contract::Comment>::open(dir.path());
  std::vector<contract::Comment> seed;
  for (int i = 0; i < 10000; ++i)
    seed.push_back(comment_number(i));
  const json::Uuid id = seed[5000].id;
  // Seeding replaces the whole list in one update, so the file is written once before timing.
  if (!comments->store().update(
          [&](json_store::RecordList<contract::Comment>& list) { list.items = seed; })) {
    state.SkipWithError("seeding failed");
    return;
  }
  // Each iteration replaces the middle record with an unchanged copy, so every write produces the
  // same 10,000 records.
  contract::Comment changed = seed[5000];
  for (auto _ : state) {
    if (!comments->replace(id, changed)) {
      state.SkipWithError("write failed");
      return;
    }
  }
  state.counters["records"] = 10000;
}
BENCHMARK(BM_UpdateOf10000Comments)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OpenOf10000Comments(benchmark::State& state) {
  quillow_testing::TempDir dir;
  {
    // The seeding store lives only in this block, so it is closed before the timed opens.
    auto comments = json_store::Records<contract::Comment>::open(dir.path());
    std::vector<contract::Comment> seed;
    for (int i = 0; i < 10000; ++i)
      seed.push_back(comment_number(i));
    (void)comments->store().update(
        [&](json_store::RecordList<contract::Comment>& list) { list.items = seed; });
  }
  for (auto _ : state) {
    // Each iteration opens the folder anew through Comments, reading the 10,000 records written
    // above.
    auto comments = Comments::open(dir.path());
    benchmark::DoNotOptimize(comments);
  }
}
BENCHMARK(BM_OpenOf10000Comments)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
