// The sessions payload's own work at the size of the large sessions-list
// fixture (500 sessions, 5,000 artifact events over 800 URLs), without HTTP:
//  - the artifact ledger (artifacts_of) over the history's shared list of
//    events;
//  - the ledger over that list writing the artifacts' JSON itself, as the
//    route does;
//  - the JSON text of a payload holding those artifacts and 500 rows.
// bench/sessions_bench.sh measures the whole request under load; this one
// shows which of the two parts a change moved.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "artifact_history/event.hpp"
#include "artifact_history/store.hpp"
#include "artifact_ledger/ledger.hpp"
#include "contract/record_io.hpp"
#include "json/writer.hpp"
#include "payload/payload.hpp"

namespace {

using namespace quillow_server;
using artifact_history::event::ArtifactEvent;

constexpr int kSessions = 500;
constexpr int kEvents = 5000;
constexpr int kUrls = 800;

contract::Timestamp stamp(long ms) {
  const long s = ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "2026-01-%02ldT%02ld:%02ld:%02ld.%03ldZ", 1 + s / 86400,
                s / 3600 % 24, s / 60 % 60, s % 60, ms % 1000);
  return contract::Timestamp::try_from(text).value();
}

std::string cli_id(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "6b2d1e0a-0000-4000-8000-%012d", n);
  return text;
}

std::string desktop_id(int n) {
  return "local_" + cli_id(n + 100000);
}

struct Inputs {
  artifact_history::event::Events events;
  std::unordered_map<std::string, std::string> cli_ids;
  std::unordered_set<std::string> other_cli_ids;
  std::vector<claude_desktop::read::PublishedListing> published;
};

// As bench/sessions_fixture.py writes them: event n from session n % 500,
// URL n % 800, 10 ms apart; the history holds them grouped by transcript,
// with its numbers for their URLs.
const Inputs& inputs() {
  static const Inputs made = [] {
    Inputs in;
    std::vector<ArtifactEvent> events;
    for (int s = 0; s < kSessions; ++s)
      in.cli_ids.emplace(cli_id(s), desktop_id(s));
    for (int s = 0; s < kSessions; ++s) {
      for (int n = s; n < kEvents; n += kSessions) {
        const std::string url = "https://claude.ai/artifact/a-" + std::to_string(n % kUrls);
        events.push_back({ArtifactEvent::Published{url, stamp(n * 10L), cli_id(s),
                                                   "Artifact " + std::to_string(n % kUrls),
                                                   std::nullopt, n / kUrls + 1}});
      }
    }
    // Stored as the history stores them, which numbers their URLs.
    artifact_history::store::OrderedEvents history;
    for (std::size_t i = 0; i < events.size(); ++i)
      history.put(std::to_string(i), std::move(events[i]), 0);
    in.events = history.share();
    return in;
  }();
  return made;
}

void BM_ArtifactsOf(benchmark::State& state) {
  const Inputs& in = inputs();
  for (auto _ : state) {
    auto artifacts =
        api::payload::artifacts_of(in.events, in.published, in.cli_ids, in.other_cli_ids);
    benchmark::DoNotOptimize(artifacts);
  }
}
BENCHMARK(BM_ArtifactsOf)->Unit(benchmark::kMicrosecond);

void BM_ArtifactsText(benchmark::State& state) {
  const Inputs& in = inputs();
  std::size_t bytes = 0;
  for (auto _ : state) {
    artifact_history::ledger::Ledger ledger;
    ledger.read_events(in.events, in.cli_ids, in.other_cli_ids);
    ledger.read_published(in.published);
    std::string text;
    text.reserve(ledger.text_size_hint());
    json::Writer out(text, json::Writer::Style::compact);
    std::move(ledger).write_artifacts(out);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ArtifactsText)->Unit(benchmark::kMicrosecond);

contract::SessionsPayload large_payload() {
  const Inputs& in = inputs();
  contract::SessionsPayload payload;
  payload.artifacts =
      api::payload::artifacts_of(in.events, in.published, in.cli_ids, in.other_cli_ids);
  for (int s = 0; s < kSessions; ++s) {
    payload.sessions.push_back(contract::Session{
        .archived = false,
        .created_at = stamp(0),
        .environment_id = std::nullopt,
        .favorite = s % 7 == 0,
        .folder = "project-" + std::to_string(s % 17),
        .id = desktop_id(s),
        .last_activity_at = stamp(s * 1000L),
        .parent = std::nullopt,
        .pins = 0,
        .section = "sessions",
        .seen_at = stamp(s * 1000L),
        .status = contract::SessionStatus::unknown,
        .title = "Session " + std::to_string(s) + ": fix the thing",
        .unread = false,
    });
  }
  return payload;
}

// The text as the route writes it: into a string reserved once.
void BM_PayloadText(benchmark::State& state) {
  const contract::SessionsPayload payload = large_payload();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text;
    text.reserve(api::payload::text_size_hint(payload));
    contract::write_compact(text, payload);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["hint"] = static_cast<double>(api::payload::text_size_hint(payload));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_PayloadText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
