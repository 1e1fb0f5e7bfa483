// The prose index: what a transcript line gives, how runs of the model's
// entries share one message id, which copy of a message wins, and search.

#include "message_search/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "message_search/lines.hpp"
#include "message_search/prefilter.hpp"
#include "testing/random_runs.hpp"

namespace quillow_server::message_search::store {
namespace {

using namespace search_testing;
using transcripts::tail::ReadStart;

// Four times one second apart; search lists newer times first, so T4 comes before T1.
constexpr std::string_view T1 = "2026-01-01T10:00:01.000Z";
constexpr std::string_view T2 = "2026-01-01T10:00:02.000Z";
constexpr std::string_view T3 = "2026-01-01T10:00:03.000Z";
constexpr std::string_view T4 = "2026-01-01T10:00:04.000Z";

// Every line, the last one included, ends with "\n".
std::string run_of(std::initializer_list<std::string> lines) {
  std::string out;
  for (const auto& l : lines)
    out += l + "\n";
  return out;
}

// Reads one file's run through a reader of `index` and keeps it.
void feed(MessageIndex& index, const std::string& path, const std::string& run,
          double created = 1000, std::uint64_t offset = 0) {
  // Opens a reader for `path` with its creation time and the byte offset the run starts at, reads
  // the run, then consumes the reader with keep() to commit it. These runs are expected to make
  // keep() return false.
  auto reader = index.reader(ReadStart{path, created, offset});
  reader->read(run);
  EXPECT_FALSE(std::move(*reader).keep());
}

// A scope that takes every session.
const auto everywhere = [](std::string_view) { return true; };

SearchResult find(const MessageIndex& index, std::string_view q) {
  return index.search(fold::Query(q), everywhere);
}

std::vector<std::string> message_ids(const SearchResult& r) {
  std::vector<std::string> out;
  for (const auto& h : r.hits)
    out.push_back(h.message_id);
  return out;
}

// The prefilter works on bytes of the compact form only. "type":"assistant" or "queued_command"
// passes a line even when "tool_result" appears, and "type":"user" passes only when "tool_result"
// does not. The spaced form, other types and the empty line fail.
TEST(PreFilter, ByteForms) {
  struct Case {
    std::string line;
    bool parsed;
  };
  const std::vector<Case> cases = {
      {R"({"type":"assistant"})", true},
      {R"({"attachment":{"type":"queued_command"}})", true},
      {R"({"type":"user"})", true},
      {R"({"type":"user","content":[{"type":"tool_result"}]})", false},
      {R"({"type":"tool_result","x":{"type":"user"}})", false},
      {R"({"type":"assistant","content":[{"type":"tool_result"}]})", true},
      {R"({"type": "user"})", false},  // not the compact form
      {R"({"type":"system"})", false},
      {R"({"type":"user","queued_command":1,"tool_result":1})", true},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(prefilter::may_hold_prose(c.line), c.parsed) << c.line;
}

// for_each_candidate cuts a run at newlines and must yield exactly the lines that pass the line
// test, including a bare "\r" line and a last line with no newline.
TEST(PreFilter, RunScanAgreesWithTheLineTest) {
  const std::vector<std::string> lines = {
      R"({"type":"assistant"})",
      "",
      R"({"type":"user","x":"tool_result"})",
      R"({"type":"system","text":"no marker"})",
      R"({"type":"user"} {"type":"assistant"})",
      R"("tool_result" first, then {"type":"user"})",
      R"({"type":"user","note":"fine"})",
      "\r",
      R"({"queued_command"} last line without a newline)",
  };
  std::string run;
  // No newline after the last line, so the scan must also handle a run that ends mid-line.
  for (std::size_t i = 0; i < lines.size(); ++i)
    run += lines[i] + (i + 1 < lines.size() ? "\n" : "");
  std::vector<std::string> expected;
  for (const auto& l : lines) {
    if (prefilter::may_hold_prose(l)) expected.push_back(l);
  }
  std::vector<std::string> seen;
  prefilter::for_each_candidate(run, [&](std::string_view l) { seen.emplace_back(l); });
  EXPECT_EQ(seen, expected);
}

TEST(PreFilter, RunScanAgreesWithTheLineTestOnRandomRuns) {
  const std::vector<std::string> pieces = {R"("type":"assistant")",
                                           R"("queued_command")",
                                           R"("type":"user")",
                                           R"("tool_result")",
                                           R"("type":)",
                                           "xx",
                                           "\n",
                                           "\n"};
  // Runs are built from marker fragments and newlines, so markers land at line starts, inside
  // lines and across line breaks. kept_when_empty keeps a final empty piece; the line test rejects
  // the empty line anyway.
  for (const std::string& run : quillow_testing::random_runs(pieces, 11)) {
    std::vector<std::string> expected;
    for (const std::string& line :
         quillow_testing::lines_of(run, quillow_testing::LastLine::kept_when_empty)) {
      if (prefilter::may_hold_prose(line)) expected.push_back(line);
    }
    std::vector<std::string> seen;
    prefilter::for_each_candidate(run, [&](std::string_view l) { seen.emplace_back(l); });
    ASSERT_EQ(seen, expected) << run;
  }
}

TEST(ProseOfLine, WhatALineGives) {
  ProseReader state;
  // A prompt is its own message, so both ids are its uuid and the text is trimmed.
  auto p = ProseCollector::prose_of_line(prompt("u1", T1, "Hello\n there "), state);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p,
            (Prose{"u1", "u1", std::string(T1), "Hello\n there", contract::MessageHitRole::user}));

  // Text, tool descriptions and recaps, joined with "\n"; names are not prose.
  const std::string blocks =
      text_block("First") + "," + tool_block("Bash", "List files") + "," + tool_block("Read") +
      "," + R"({"type":"tool_use","name":"mcp__ccd_turn__wrap_up","input":{"recap":"Done it"}})";
  // The undescribed Read tool adds nothing, and the name of the wrap-up tool is not prose; only
  // its recap is. The state records a1 as the uuid that opens the model's run.
  p = ProseCollector::prose_of_line(assistant("a1", T2, blocks), state);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->text, "First\nList files\nDone it");
  EXPECT_EQ(p->role, contract::MessageHitRole::assistant);
  EXPECT_EQ(state.run_uuid, "a1");

  // Lines that give nothing.
  for (
      const std::string& line : {
          // The lines below give nothing. They are a tool result, a side chain, an offset or empty
          // time, a line with no message, a trailing comma, and a command prompt that reuses
          // prompt id p1, so each must also leave the state as it was.
          tool_result("r1", T2),  // never parsed
          assistant("a2", T2, text_block("side"), /*sidechain=*/true),
          assistant("a3", "2026-01-01T10:00:02+00:00", text_block("offset time")),
          assistant("a4", "", text_block("no time")),
          std::string(R"({"type":"assistant","uuid":"a5"})"),  // shows nothing
          std::string(
              R"({"type":"assistant","message":{"content":[{"type":"text","text":"x"}]},"uuid":"a6","timestamp":"2026-01-01T10:00:02Z",})"),
          prompt("u2", T2, "<command-name>/clear</command-name>", "p1"),
      }) {
    // The state is copied before the call so any change made by a rejected line shows.
    ProseReader before = state;
    EXPECT_FALSE(ProseCollector::prose_of_line(line, state)) << line;
    EXPECT_EQ(state, before) << line;
  }
}

// A run with many candidate lines is read in parallel and stepped through in
// order: the collector must give what reading its lines one by one gives.
TEST(ProseOfLine, ALongRunGivesWhatItsLinesGiveOneByOne) {
  std::mt19937 random(17);
  const std::vector<std::string> prompt_ids = {"p1", "p2", "p3"};
  std::string run;
  std::vector<std::string> lines;
  for (int i = 0; i < 600; ++i) {
    const std::string id = "e" + std::to_string(i);
    // One line in nine gets a time the readers reject, and one reply in five is a side chain.
    const std::string_view at = (random() % 9 == 0) ? "not a time" : T2;
    switch (random() % 7) {
      case 0:
        lines.push_back(prompt(id, at, "Ask " + id, prompt_ids[random() % prompt_ids.size()]));
        break;
      case 1:
        lines.push_back(assistant(id, at, text_block("Reply " + id), random() % 5 == 0));
        break;
      case 2:
        lines.push_back(assistant(id, at, tool_block("Bash", random() % 2 ? "Run " + id : "")));
        break;
      case 3:
        lines.push_back(tool_result(id, at, prompt_ids[random() % prompt_ids.size()]));
        break;
      case 4:
        lines.push_back(assistant(id, at, text_block(" \n ")));
        break;
      case 5:
        lines.push_back(R"({"type":"assistant","uuid":)" + search_testing::quoted(id) + "}");
        break;
      default:
        lines.push_back(R"({"type":"user", broken)");
        break;
    }
    run += lines.back() + "\n";
  }

  ProseReader state;
  std::vector<Prose> expected;
  for (const auto& line : lines) {
    if (auto p = ProseCollector::prose_of_line(line, state)) expected.push_back(std::move(*p));
  }
  MessageIndex index;
  auto reader = index.reader(ReadStart{"/p/s.jsonl", 1000, 0});
  reader->read(run);
  // The reader from index.reader is used as a ProseCollector here; dynamic_cast on a reference
  // throws if it is not one. The reader is dropped without keep(), so the index gains nothing.
  const auto& collector = dynamic_cast<const ProseCollector&>(*reader);
  std::vector<Prose> seen;
  for (const Indexed& m : collector.collected()) {
    // Each collected message also carries its folded text, which search matches against.
    EXPECT_EQ(m.folded, fold::fold(m.prose.text));
    seen.push_back(m.prose);
  }
  // At least 100 messages must come out, so the equality below compares a real workload.
  EXPECT_GT(expected.size(), 100u);
  EXPECT_EQ(seen, expected);
}

TEST(MessageIds, RunsOfTheModelShareTheirFirstEntrysId) {
  MessageIndex index;
  feed(index, "/p/s.jsonl",
       run_of({prompt("u1", T1, "question one"), assistant("a1", T1, tool_block("Bash")),
               tool_result("r1", T1), assistant("a2", T2, text_block("answer one")),
               assistant("a3", T3, text_block("answer one more")),
               prompt("u2", T3, "question two", "p2"),
               assistant("a4", T4, text_block("answer two"))}));
  // a1 has no prose but starts the run; a2 and a3 give one hit, the newer.
  auto r = find(index, "answer");
  // a4 at T4 is newer than the merged run at T3, so it comes first.
  EXPECT_EQ(message_ids(r), (std::vector<std::string>{"a4", "a1"}));
  EXPECT_EQ(r.hits[1].at, T3);
  EXPECT_EQ(r.hits[1].snippet.match, "answer");
  EXPECT_EQ(r.hits[1].snippet.after, " one more");
  // The session id is the file name without directory or extension.
  EXPECT_EQ(r.hits[0].session_id, "s");
}

TEST(MessageIds, ANewPromptIdEndsTheRunEvenWithoutProse) {
  // A slash command shows nothing but opens a new turn in the conversation
  // view, so the reply after it is a message of its own.
  MessageIndex index;
  feed(index, "/p/s.jsonl",
       run_of({prompt("u1", T1, "do it"), assistant("a1", T1, text_block("reply one")),
               prompt("c1", T2, "<command-name>/compact</command-name>", "p2"),
               assistant("a2", T3, text_block("reply two"))}));
  EXPECT_EQ(message_ids(find(index, "reply")), (std::vector<std::string>{"a2", "a1"}));
}

TEST(MessageIds, TheSamePromptIdKeepsTheRun) {
  MessageIndex index;
  const std::string meta =
      R"({"type":"user","isMeta":true,"message":{"role":"user","content":"caveat"},"uuid":"m1","timestamp":"2026-01-01T10:00:02.000Z","promptId":"p1"})";
  feed(index, "/p/s.jsonl",
       run_of({prompt("u1", T1, "do it"), assistant("a1", T1, text_block("reply one")), meta,
               assistant("a2", T3, text_block("reply two"))}));
  // The meta line has the same prompt id p1, so a2 joins a1's run and one hit stands for both
  // replies.
  EXPECT_EQ(message_ids(find(index, "reply")), (std::vector<std::string>{"a1"}));
}

TEST(MessageIds, SideChainsAndBadTimesLeaveTheRunAlone) {
  MessageIndex index;
  feed(index, "/p/s.jsonl",
       run_of({prompt("u1", T1, "go"), assistant("x1", "yesterday", text_block("reply bad")),
               assistant("s1", T1, text_block("reply side"), true),
               assistant("a1", T2, text_block("reply one")),
               assistant("s2", T2, text_block("reply side"), true),
               assistant("a2", T3, text_block("reply two"))}));
  auto r = find(index, "reply");
  // x1's bad time and the two side chains give nothing and start no run; a1 starts it, and a2
  // joins it.
  EXPECT_EQ(message_ids(r), (std::vector<std::string>{"a1"}));
  // The merged hit carries a2's time T3, the newest entry of the run.
  EXPECT_EQ(r.hits[0].at, T3);
}

TEST(MessageIds, TheRunContinuesAcrossReadsButNotFromOffsetZero) {
  MessageIndex index;
  const std::string first = run_of({prompt("u1", T1, "go"), assistant("a1", T1, text_block("x"))});
  feed(index, "/p/s.jsonl", first);
  // Starting at the end of the first run continues that file's run, so a2 takes a1's id.
  feed(index, "/p/s.jsonl", run_of({assistant("a2", T2, text_block("later reply"))}), 1000,
       first.size());
  EXPECT_EQ(message_ids(find(index, "later")), (std::vector<std::string>{"a1"}));

  // A file read from its start begins a fresh run.
  feed(index, "/p/t.jsonl", first);
  // Offset 0 means the file is read again from its start, so the earlier run state is not used.
  feed(index, "/p/t.jsonl", run_of({assistant("b2", T3, text_block("fresh reply"))}), 1000, 0);
  EXPECT_EQ(message_ids(find(index, "fresh")), (std::vector<std::string>{"b2"}));
}

TEST(MessageIds, AReaderDroppedWithoutKeepChangesNothing) {
  MessageIndex index;
  const std::string first = run_of({prompt("u1", T1, "go"), assistant("a1", T1, text_block("x"))});
  feed(index, "/p/s.jsonl", first);
  {
    // This reader starts where a1's run left off, and it is destroyed at the end of the block
    // without keep().
    auto reader = index.reader(ReadStart{"/p/s.jsonl", 1000, first.size()});
    reader->read(run_of({assistant("a2", T2, text_block("lost reply"))}));
  }
  EXPECT_TRUE(find(index, "lost").hits.empty());
  // Its state went with it: the next read starts a run of its own.
  feed(index, "/p/s.jsonl", run_of({assistant("a3", T3, text_block("next reply"))}), 1000,
       first.size());
  EXPECT_EQ(message_ids(find(index, "next")), (std::vector<std::string>{"a3"}));
}

TEST(Duplicates, TheEarliestCreatedFileWins) {
  const std::string line = run_of({prompt("u1", T1, "shared prompt")});
  for (const bool older_first : {true, false}) {
    MessageIndex index;
    if (older_first) {
      // A prompt with the same uuid in two files is one message; the file with the smaller
      // creation time owns it whichever is committed first, and the index counts it once.
      feed(index, "/p/old.jsonl", line, 1000);
      feed(index, "/p/new.jsonl", line, 2000);
    } else {
      feed(index, "/p/new.jsonl", line, 2000);
      feed(index, "/p/old.jsonl", line, 1000);
    }
    auto r = find(index, "shared");
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_EQ(r.hits[0].session_id, "old") << older_first;
    EXPECT_EQ(index.size(), 1u);
  }
  // Equal creation times: the copy committed first stays; a file with no
  // creation time (0) beats every other.
  MessageIndex index;
  feed(index, "/p/a.jsonl", line, 1000);
  feed(index, "/p/b.jsonl", line, 1000);
  EXPECT_EQ(find(index, "shared").hits.at(0).session_id, "a");
  // A creation time of 0 wins even when committed last.
  feed(index, "/p/c.jsonl", line, 0);
  EXPECT_EQ(find(index, "shared").hits.at(0).session_id, "c");
}

TEST(Duplicates, EveryCopyIsFoundInALargeIndex) {
  std::string run;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = "u" + std::to_string(i);
    run += prompt(id, T1, "copied prompt", id) + "\n";
  }
  MessageIndex index;
  // The three files are committed out of order; "old" has the smallest creation time, so it owns
  // all 1,000 copies.
  feed(index, "/p/new.jsonl", run, 2000);
  feed(index, "/p/old.jsonl", run, 1000);
  feed(index, "/p/newer.jsonl", run, 3000);
  EXPECT_EQ(index.size(), 1000u);
  const auto r =
      index.search(fold::Query("copied"), [](std::string_view id) { return id != "old"; });
  EXPECT_TRUE(r.hits.empty());
}

TEST(Duplicates, ReadingAFileAgainKeepsItsMessages) {
  MessageIndex index;
  feed(index, "/p/s.jsonl", run_of({prompt("u1", T1, "hello world")}));
  // Reading the same path again with changed text keeps the first copy, with its time T1 and its
  // text.
  feed(index, "/p/s.jsonl", run_of({prompt("u1", T2, "hello changed")}));
  EXPECT_EQ(find(index, "hello").hits.at(0).at, T1);
  EXPECT_EQ(index.size(), 1u);
}

TEST(Search, FoldsQueryAndProse) {
  MessageIndex index;
  feed(index, "/p/s.jsonl",
       run_of({prompt("u1", T1, "Trip to İstanbul"), prompt("u2", T2, "ISTANBUL again", "p2"),
               prompt("u3", T3, "Straße", "p3"), prompt("u4", T4, "STRASSE", "p4")}));
  // İstanbul and ISTANBUL both fold to match "istanbul" in either case, newest first.
  EXPECT_EQ(message_ids(find(index, "istanbul")), (std::vector<std::string>{"u2", "u1"}));
  EXPECT_EQ(message_ids(find(index, "İSTANBUL")), (std::vector<std::string>{"u2", "u1"}));
  // ß is not expanded to "ss": "straße" finds only u3, and "strasse" only u4.
  EXPECT_EQ(message_ids(find(index, "straße")), (std::vector<std::string>{"u3"}));
  EXPECT_EQ(message_ids(find(index, "strasse")), (std::vector<std::string>{"u4"}));
  // Terms are combined with AND, in any order.
  EXPECT_EQ(message_ids(find(index, "again istanbul")), (std::vector<std::string>{"u2"}));
  auto hit = find(index, "trip").hits.at(0);
  // The snippet shows the prose's own case, "Trip", and not the folded form.
  EXPECT_EQ(hit.snippet.match, "Trip");
  EXPECT_EQ(hit.snippet.after, " to İstanbul");
  // A query of whitespace alone has no terms and gives an empty result.
  EXPECT_EQ(find(index, "  \t "), SearchResult{});
}

TEST(Search, ThirtyHitsAndMore) {
  // Thirty is the most hits returned; `more` tells whether more matched.
  for (const std::size_t n : {30u, 31u}) {
    MessageIndex index;
    std::string run;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string id = "u" + std::to_string(100 + i);
      run += prompt(id, T1, "common words", id) + "\n";
    }
    feed(index, "/p/s.jsonl", run);
    auto r = find(index, "common");
    EXPECT_EQ(r.hits.size(), 30u);
    EXPECT_EQ(r.more, n == 31);
    // Equal times come in ascending uuid order.
    EXPECT_EQ(r.hits.front().message_id, "u100");
    EXPECT_EQ(r.hits.back().message_id, "u129");
  }
}

TEST(Search, OnlySessionsInScope) {
  MessageIndex index;
  feed(index, "/p/in.jsonl", run_of({prompt("u1", T1, "needle here")}));
  feed(index, "/p/out.jsonl", run_of({prompt("u2", T2, "needle needle needle")}));
  std::vector<std::string> asked;
  auto r = index.search(fold::Query("needle"), [&](std::string_view id) {
    asked.emplace_back(id);
    return id == "in";
  });
  // The scope filters whole sessions: out's prose matches three times but is still dropped.
  EXPECT_EQ(message_ids(r), (std::vector<std::string>{"u1"}));
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"in", "out"}));  // once per session
}

// The scope test is the caller's code: it may take locks of its own, and a
// thread that commits to the index meanwhile must not wait for the search.
// A session first indexed while the scope was asked is not in the result.
TEST(Search, AsksTheScopeWithoutHoldingTheIndexLock) {
  MessageIndex index;
  feed(index, "/p/in.jsonl", run_of({prompt("u1", T1, "needle here")}));
  std::future<void> writer;
  bool committed_meanwhile = false;
  // Only "in" exists when the scope is asked, so this lambda runs once and starts one writer,
  // which commits a new file.
  auto r = index.search(fold::Query("needle"), [&](std::string_view) {
    writer = std::async(std::launch::async, [&] {
      feed(index, "/p/late.jsonl", run_of({prompt("u2", T2, "needle")}));
    });
    // Only an index that holds its lock here makes this wait run out.
    committed_meanwhile = writer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    return true;
  });
  writer.get();
  EXPECT_TRUE(committed_meanwhile);
  // u2 was committed while this search was running, so it is not in this result; the next search
  // finds both, u2 first since T2 is newer.
  EXPECT_EQ(message_ids(r), (std::vector<std::string>{"u1"}));
  EXPECT_EQ(message_ids(find(index, "needle")), (std::vector<std::string>{"u2", "u1"}));
}

// The bounded selection must give exactly what sorting every match would,
// also when the scan is split over threads.
TEST(Search, AgreesWithSortingEveryMatch) {
  std::mt19937 random(7);
  const std::vector<std::string> words = {"alpha", "beta", "gamma", "delta", "Omega"};
  std::vector<Indexed> all;
  MessageIndex serial;
  // The same files go into an index that reads serially and one built with parallel_from set to
  // 16, and both must give the same hits.
  MessageIndex parallel(/*parallel_from=*/16);
  for (int file = 0; file < 6; ++file) {
    std::string run;
    int prompt_number = 0;
    for (int line = 0; line < 400; ++line) {
      // Times to the second tie often; their fractions (or none) then decide.
      const std::vector<std::string> fractions = {"Z", ".5Z", ".500Z", ".05Z", ".999999Z"};
      const std::string at = "2026-01-01T10:00:0" + std::to_string(random() % 10) +
                             fractions[random() % fractions.size()];
      std::string text = words[random() % words.size()] + " " + words[random() % words.size()];
      const std::string uuid = "f" + std::to_string(file) + "-" + std::to_string(line);
      if (random() % 4 == 0) {
        // Each prompt gets a new id, which ends the model's run before it; the assistant lines
        // between prompts form runs that share one message id.
        ++prompt_number;
        run += prompt(uuid, at, text, "p" + std::to_string(prompt_number)) + "\n";
      } else {
        run += assistant(uuid, at, text_block(text)) + "\n";
      }
    }
    const std::string path = "/p/f" + std::to_string(file) + ".jsonl";
    for (MessageIndex* index : {&serial, &parallel}) {
      auto reader = index->reader(ReadStart{path, 1000, 0});
      reader->read(run);
      if (index == &serial) {
        // The collected messages are taken before keep(), because keep() consumes the reader.
        auto& collector = static_cast<ProseCollector&>(*reader);
        const std::vector<Indexed> collected = collector.collected();
        all.insert(all.end(), collected.begin(), collected.end());
      }
      std::move(*reader).keep();
    }
  }
  // "a" is in every word, so it matches every message and `more` is true. "zeta" matches none,
  // "omega" folds to match "Omega", and a repeated term must not change the result.
  for (const std::string q : {"alpha", "omega beta", "a", "gamma gamma delta", "zeta"}) {
    const fold::Query query(q);
    std::vector<const Indexed*> matches;
    for (const auto& m : all) {
      if (m.session_id == "f3") continue;
      if (std::all_of(query.terms.begin(), query.terms.end(),
                      [&](const auto& t) { return m.folded.find(t) != std::string::npos; }))
        matches.push_back(&m);
    }
    // Builds the expected order: times are compared as strings with the greater one first, and
    // then uuids in ascending order. For example, …03.05Z ranks below …07Z.
    std::stable_sort(matches.begin(), matches.end(), [](const Indexed* a, const Indexed* b) {
      if (a->prose.at != b->prose.at) return a->prose.at > b->prose.at;
      return a->prose.uuid < b->prose.uuid;
    });
    std::set<std::pair<std::string, std::string>> seen;
    std::vector<std::string> expected;
    std::size_t distinct = 0;
    for (const Indexed* m : matches) {
      // Keeps the first, which is the newest, entry of each session and message id. A merged run
      // thus shows once, with its newest time.
      if (!seen.emplace(m->session_id, m->prose.message_id).second) continue;
      // Every distinct message is counted, but only 30 are listed; the count decides `more`.
      if (++distinct <= 30) expected.push_back(m->prose.message_id + "@" + m->prose.at);
    }
    const auto scope = [](std::string_view id) { return id != "f3"; };
    for (const MessageIndex* index : {&serial, &parallel}) {
      auto r = index->search(query, scope);
      std::vector<std::string> got;
      for (const auto& h : r.hits)
        got.push_back(h.message_id + "@" + h.at);
      EXPECT_EQ(got, expected) << q;
      EXPECT_EQ(r.more, distinct > 30) << q;
    }
  }
}

}  // namespace
}  // namespace quillow_server::message_search::store
