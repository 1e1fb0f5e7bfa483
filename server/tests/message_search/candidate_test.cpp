// The search index reads candidate lines in one pass that keeps only what it
// needs. These tests hold that reading to the conversation view's strict
// entry reader and conversion: for every line, the same outcome.

#include "message_search/candidate.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "message_search/lines.hpp"
#include "message_search/store.hpp"
#include "testing/random_runs.hpp"
#include "testing/random_text.hpp"

namespace quillow_server::message_search::candidate {
namespace {

using namespace search_testing;

// Renders a candidate as one comparable string, so a failed assertion prints readable outcomes.
// The parts are the user flag ("user " or "- "), then the quoted prompt id or "-", then either "
// not shown" or the role with the quoted uuid, time and text. A plain prompt gives, for example,
// user "p1" user "u1" "<time>" "Hello\n there".
std::string shown(const Candidate& c) {
  // A candidate that is no entry prints only this, so its other fields differ here only through
  // the equality check in expect_same, which compares whole candidates.
  if (!c.entry) return "no entry";
  std::string out = c.user ? "user " : "- ";
  out += c.has_prompt_id ? search_testing::quoted(c.prompt_id) : "-";
  // A candidate that is not shown stops after the prompt id: role, uuid, time and text are left
  // out of the string.
  if (!c.shown) return out + " not shown";
  out += c.role == contract::MessageHitRole::user ? " user " : " assistant ";
  return out + search_testing::quoted(c.uuid) + " " + search_testing::quoted(c.at) + " " +
         search_testing::quoted(c.text);
}

// Reads the line both ways; `out` gets the outcome.
void expect_same(const std::string& line, Candidate* out = nullptr) {
  // The lean reader fills a caller-owned candidate by reference, while the strict reader returns a
  // new one. The string comparison comes first so a failure shows the two outcomes. The object
  // comparison then catches differences in fields that shown() leaves out. These ASSERTs return
  // only from this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
  Candidate lean;
  read(line, lean);
  const Candidate strict = read_strict(line);
  ASSERT_EQ(shown(lean), shown(strict)) << "line: " << line;
  ASSERT_EQ(lean, strict) << "line: " << line;
  // Reached only when both assertions passed, so on a mismatch *out keeps its earlier value.
  if (out != nullptr) *out = lean;
}

// The time in the exact form both readers show. The cases with an offset or a null time come out
// as "not shown".
constexpr std::string_view T = "2026-01-01T10:00:01.000Z";

// Puts the given members after a fixed uuid "u1" and time T. The prefix already ends with a comma,
// so `members` must not start with one: entry(R"("type":"user")") gives
// {"uuid":"u1","timestamp":"…","type":"user"}.
std::string entry(const std::string& members) {
  return R"({"uuid":"u1","timestamp":"2026-01-01T10:00:01.000Z",)" + members + "}";
}

// An assistant entry whose message content array is `list`, a comma-joined run of block objects.
std::string blocks(const std::string& list) {
  return entry(R"("type":"assistant","message":{"id":"m","content":[)" + list + "]}");
}

TEST(CandidateReading, NotableLines) {
  struct Case {
    const char* why;
    std::string line;
    std::string outcome;  // of both readings
  };
  const std::string u1 = quoted("u1");
  const std::string at = quoted(T);
  // Outcomes traced through shown(): prompt text is trimmed ("  Hello\n there " becomes "Hello\n
  // there"), but a tool description keeps its trailing space ("run it ") and a recap keeps its
  // leading one. Bad UTF-8 or an out-of-range number makes the line no entry only inside a member
  // that is read; elsewhere both readers still show the entry.
  const Case cases[] = {
      {"a prompt", prompt("u1", T, "  Hello\n there "),
       R"(user "p1" user "u1" ")" + std::string(T) + R"(" "Hello\n there")"},
      {"a reply of text and a described tool",
       assistant("u1", T, text_block("Done.") + "," + tool_block("Bash", "run it ")),
       R"(- - assistant "u1" ")" + std::string(T) + R"(" "Done.\nrun it ")"},
      {"a tool without description shows, without prose", assistant("u1", T, tool_block("Bash")),
       "- - assistant " + u1 + " " + at + R"( "")"},
      {"escapes everywhere",
       R"({"uu\u0069d":"u\u0031","type":"user","timestamp":"2026-01-01T10:00:01.000Z","origin":{"kind":"hum\u0061n"},"promptId":"p\"","message":{"content":"caf\u00e9 \"q\""}})",
       R"(user "p\"" user "u1" )" + at + R"( "café \"q\"")"},
      {"type not first in a block", blocks(R"({"text":"a","type":"text"})"),
       "- - assistant " + u1 + " " + at + R"( "a")"},
      {"a command prompt shows nothing", prompt("u1", T, " <command-name>/x</command-name> "),
       R"(user "p1" not shown)"},
      {"an image prompt shows, without prose",
       entry(
           R"("type":"user","origin":{"kind":"human"},"message":{"content":[{"type":"image","source":{}}]})"),
       "user - user " + u1 + " " + at + R"( "")"},
      {"a queued prompt, whatever the type",
       entry(
           R"("type":"attachment","attachment":{"type":"queued_command","prompt":" next ","origin":{"kind":"human"}},"message":{"content":"ignored"})"),
       "- - user " + u1 + " " + at + R"( "next")"},
      {"a queued prompt without a human origin",
       entry(R"("type":"attachment","attachment":{"type":"queued_command","prompt":"next"})"),
       "- - not shown"},
      {"the wrap-up tool's recap",
       blocks(
           R"({"type":"tool_use","name":"mcp__ccd_turn__wrap_up","input":{"recap":" all done"}})"),
       "- - assistant " + u1 + " " + at + R"( " all done")"},
      {"the wrap-up tool without a recap shows nothing",
       blocks(R"({"type":"tool_use","name":"mcp__ccd_turn__wrap_up","input":{"x":1}})"),
       "- - not shown"},
      {"the last description counts",
       blocks(R"({"type":"tool_use","name":"n","input":{"description":"a","description":"b"}})"),
       "- - assistant " + u1 + " " + at + R"( "b")"},
      {"the last description is no string",
       blocks(R"({"type":"tool_use","name":"n","input":{"description":"a","description":5}})"),
       "- - assistant " + u1 + " " + at + R"( "")"},
      {"a side chain", assistant("u1", T, text_block("x"), true), "no entry"},
      {"a meta prompt",
       entry(R"("type":"user","isMeta":true,"origin":{"kind":"human"},"message":{"content":"x"})"),
       "user - not shown"},
      {"a timestamp with an offset", prompt("u1", "2026-01-01T10:00:01.000+00:00", "x"),
       R"(user "p1" not shown)"},
      {"a null timestamp",
       R"({"uuid":"u1","timestamp":null,"type":"user","origin":{"kind":"human"},"message":{"content":"x"}})",
       "user - not shown"},
      {"bad UTF-8 in a tool input",
       blocks("{\"type\":\"tool_use\",\"name\":\"n\",\"input\":\"\xff\"}"), "no entry"},
      {"bad UTF-8 in a member not read",
       entry("\"type\":\"assistant\",\"x\":\"\xff\",\"message\":{\"content\":\"a\"}"),
       "- - assistant " + u1 + " " + at + R"( "a")"},
      {"a number out of range in a tool input",
       blocks(R"({"type":"tool_use","name":"n","input":{"n":1e999}})"), "no entry"},
      {"a number out of range in a member not read",
       entry(R"("type":"assistant","x":1e999,"message":{"content":"a"})"),
       "- - assistant " + u1 + " " + at + R"( "a")"},
      {"a member given twice", entry(R"("type":"user","type":"user")"), "no entry"},
      {"a null boolean", entry(R"("type":"user","isSidechain":null)"), "no entry"},
      {"content null", entry(R"("type":"assistant","message":{"content":null})"), "no entry"},
      {"trailing characters", prompt("u1", T, "x") + " x", "no entry"},
      {"an array line", "[1]", "no entry"},
  };
  // SCOPED_TRACE tags every failure with the case's reason, and ASSERT_NO_FATAL_FAILURE stops the
  // test when expect_same's own assertions fail.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // This local hides the function read inside the loop body; only expect_same calls the readers
    // here.
    Candidate read;
    ASSERT_NO_FATAL_FAILURE(expect_same(c.line, &read));
    EXPECT_EQ(shown(read), c.outcome);
  }
}

// Generates whole transcript lines near and across the edges of what is
// read: listed members missing, repeated, null or of the wrong type, in any
// order, escaped, blocks with "type" first or elsewhere, tool inputs with
// descriptions and recaps; then mutates some bytewise.
class Lines : public quillow_testing::RandomText {
 public:
  explicit Lines(unsigned seed) : RandomText(seed, "description") {}

  // Each listed member is added with its own probability, sometimes with an escaped key, spaced
  // with random whitespace, given a different value or repeated. The members are then shuffled and
  // joined into an object, which sometimes gets bytes after its closing brace and sometimes a
  // bytewise mutation.
  std::string line() {
    std::vector<std::string> members;
    // `p` is the chance that the member appears at all; `value` is its usual value before
    // maybe_other.
    const auto add = [&](const char* name, std::string value, double p) {
      if (!chance(p)) return;
      std::string key = std::string("\"") + name + "\"";
      // Escapes the first letter of the key. The next line undoes this for any name not starting
      // with 'u', so of the listed names only "uuid" can get an escaped key.
      if (chance(0.02)) key = R"("\u0075)" + std::string(name + 1) + "\"";
      if (name[0] != 'u') key = std::string("\"") + name + "\"";
      members.push_back(key + ws() + ":" + ws() + maybe_other(std::move(value)));
      // A 1% repeated member gives a duplicate key, which both readers must treat alike.
      if (chance(0.01)) members.push_back(members.back());
    };
    add("uuid", pick_of({R"("u1")", R"("u\u0032")", R"("")"}), 0.95);
    add("parentUuid", pick_of({"null", R"("p")"}), 0.5);
    add("logicalParentUuid", pick_of({"null", R"("l")"}), 0.1);
    // The inner chance picks the value; the last argument decides whether the member is present.
    add("isSidechain", chance(0.85) ? "false" : "true", 0.7);
    add("isMeta", chance(0.9) ? "false" : "true", 0.2);
    add("type",
        pick_of({R"("user")", R"("assistant")", R"("assistant")", R"("attachment")", R"("summary")",
                 R"("us\u0065r")"}),
        0.95);
    add("timestamp",
        chance(0.7) ? R"("2026-01-01T10:00:01.000Z")"
                    : pick_of({R"("2026-01-01T10:00:01Z")", R"("2026-01-01T10:00:01.000+00:00")",
                               "null", R"("x")"}),
        0.9);
    add("promptId", pick_of({R"("p1")", R"("p2")", "null"}), 0.6);
    add("origin", origin(), 0.7);
    add("message", message(), 0.85);
    add("attachment", attachment(), 0.1);
    // Members that the readers do not use, with an empty object or any value, check that the lean
    // reader passes over them as the strict one does.
    for (const char* name : {"cwd", "toolUseResult", "requestId"}) {
      if (chance(0.3)) {
        members.push_back(std::string("\"") + name + "\":" + (chance(0.8) ? "{}" : any_value(0)));
      }
    }
    // Shuffles in place: each position from the end is swapped with one chosen by pick(i), so the
    // members come in any order.
    for (std::size_t i = members.size(); i > 1; --i)
      std::swap(members[i - 1], members[pick(i)]);
    std::string line = "{" + ws();
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) line += ws() + "," + ws();
      line += members[i];
    }
    line += ws() + "}";
    // Bytes after the object probe how both readers treat trailing characters; the "trailing
    // characters" case shows " x" makes a line no entry.
    if (chance(0.03)) line += pick_of({" ", "\r", "x", "{}", ","});
    // Applied after the line is built, so a mutation can break any of the structure above.
    if (chance(0.3)) mutate(line);
    return line;
  }

 private:
  // "\n" and "\r\n" are JSON whitespace between tokens, so a generated line can hold a newline and
  // split in two once runs are cut into lines.
  std::string ws() override { return chance(0.9) ? "" : pick_of({" ", "\n", "\t ", "\r\n"}); }
  // Mostly the value given, sometimes any value at all.
  std::string maybe_other(std::string value) { return chance(0.02) ? any_value(0) : value; }

  // Mostly a string that reads, now and then one that does not.
  std::string string_value() override {
    // Strings that fail to read: an invalid escape, a raw 0xff byte, a lone surrogate escape and
    // an unterminated string.
    if (chance(0.02)) return pick_of({R"("x\q")", "\"\xff\"", R"("\ud800")", R"("a)"});
    // Valid strings, covering empty and blank text, escapes, a surrogate pair, raw multi-byte
    // UTF-8, tag-like text and a command-name wrapper, which the readers do not show as prose.
    return pick_of({R"("a")", R"("")", R"("  ")", R"("w\u00e9\n\"q\"")", R"("\ud83d\ude00")",
                    "\"caf\xc3\xa9\"", R"("<tag>")", R"(" <command-name>/x</command-name>")",
                    R"("\u2003")", R"("long text of a model reply")", R"("text")"});
  }

  // The origin is sometimes null, and its kind is mostly "human". A 5% repeated "kind" gives a
  // duplicate key, and a 20% extra member of any value must be passed over.
  std::string origin() {
    if (chance(0.1)) return "null";
    std::string out = R"({"kind":)" + (chance(0.8) ? R"("human")" : pick_of({R"("task")", "null"}));
    if (chance(0.05)) out += R"(,"kind":"human")";
    if (chance(0.2)) out += R"(,"x":)" + any_value(1);
    return out + "}";
  }

  // Fills the queued-prompt path: its type may be a wrong kind or a number, and prompt and origin
  // may be missing. A repeated first member, or an "x" member when there is none, adds a duplicate
  // or a stray key.
  std::string attachment() {
    if (chance(0.1)) return "null";
    std::vector<std::string> members;
    if (chance(0.95))
      members.push_back(R"("type":)" + pick_of({R"("queued_command")", R"("file")", "5"}));
    if (chance(0.8)) members.push_back(R"("prompt":)" + maybe_other(string_value()));
    if (chance(0.8)) members.push_back(R"("origin":)" + origin());
    // When the list is empty there is no first member to repeat, so a stray "x" member is added
    // instead.
    if (chance(0.05)) members.push_back(members.empty() ? R"("x":1)" : members.front());
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i)
      out += (i > 0 ? "," : "") + members[i];
    return out + "}";
  }

  // A 10% chance gives any value in place of an object. Otherwise the name list holds
  // "description" twice, so a duplicate description can appear and the last one must decide, as in
  // the "the last description counts" case.
  std::string input() {
    if (chance(0.1)) return any_value(0);
    std::vector<std::string> members;
    for (const char* name : {"description", "recap", "command", "description"}) {
      if (chance(0.5)) {
        members.push_back(std::string("\"") + name + "\":" + maybe_other(string_value()));
      }
    }
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i)
      out += (i > 0 ? "," : "") + members[i];
    return out + "}";
  }

  // Picks a value by member name. "input" gets a tool input, "id" is sometimes null and "name"
  // includes the wrap-up tool and an empty name; every name can be replaced by any value.
  std::string member_value(const std::string& name) {
    if (chance(0.04)) return any_value(0);
    if (name == "input") return input();
    if (name == "id" && chance(0.2)) return "null";
    if (name == "name") {
      return pick_of({R"("Bash")", R"("mcp__ccd_turn__wrap_up")", R"("Read")", R"("")"});
    }
    return string_value();
  }

  // Some blocks are not objects at all. The type is mostly a known kind, with text and tool_use
  // weighted double, and sometimes an empty, numeric, null or escaped value. The other members are
  // shuffled; "type" is then put first in most blocks and elsewhere in some, left out of 3%, and
  // sometimes followed by a second "type":"text".
  std::string block() {
    if (chance(0.04)) return pick_of({R"("text")", "5", "null", R"(["text","a"])", "[]"});
    std::vector<std::string> members;
    const std::string type_value =
        chance(0.9) ? pick_of({R"("text")", R"("text")", R"("tool_use")", R"("tool_use")",
                               R"("image")", R"("tool_result")", R"("thinking")"})
                    : pick_of({R"("")", "5", "null", R"("te\u0078t")"});
    for (const char* name : {"text", "id", "name", "input", "content"}) {
      if (!chance(0.9)) continue;
      members.push_back(std::string("\"") + name + "\":" + ws() + member_value(name));
      if (chance(0.03)) members.push_back(members.back());
    }
    for (std::size_t i = members.size(); i > 1; --i)
      std::swap(members[i - 1], members[pick(i)]);
    if (!chance(0.03)) {
      // pick(size + 1) allows insertion after the last member as well as before any of them.
      const std::size_t at = chance(0.8) ? 0 : pick(members.size() + 1);
      const std::string key = chance(0.03) ? R"("\u0074ype")" : R"("type")";
      members.insert(members.begin() + static_cast<std::ptrdiff_t>(at),
                     key + ws() + ":" + ws() + type_value);
      if (chance(0.03)) members.push_back(R"("type":"text")");
    }
    std::string out = "{" + ws();
    for (std::size_t i = 0; i < members.size(); ++i)
      out += (i > 0 ? ws() + "," + ws() : "") + members[i];
    return out + ws() + "}";
  }

  // A 5% null message; otherwise content is a string (30%) or an array of up to pick(4) blocks.
  // Content sits at index 1 until the shuffle, so the 3% erase always drops it and leaves a
  // message without content.
  std::string message() {
    if (chance(0.05)) return "null";
    std::string content;
    if (chance(0.3)) {
      content = maybe_other(string_value());
    } else {
      const std::size_t n = pick(4);
      content = "[";
      for (std::size_t i = 0; i < n; ++i)
        content += (i > 0 ? "," : "") + block();
      content += "]";
    }
    std::vector<std::string> members{R"("role":"assistant")", R"("content":)" + content};
    if (chance(0.7)) members.push_back(R"("id":)" + pick_of({R"("msg_1")", "null", "5"}));
    if (chance(0.03)) members.push_back(members.back());
    if (chance(0.03)) members.erase(members.begin() + 1);
    for (std::size_t i = members.size(); i > 1; --i)
      std::swap(members[i - 1], members[pick(i)]);
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i)
      out += (i > 0 ? "," : "") + members[i];
    return out + "}";
  }
};

TEST(CandidateReading, GeneratedAndMutatedLinesReadAsStrictly) {
  Lines lines(20261214);
  std::size_t entries = 0;
  std::size_t with_prose = 0;
  constexpr std::size_t kLines = 20'000;
  Candidate reused;  // one object for every line, as the index reuses them
  for (std::size_t i = 0; i < kLines; ++i) {
    const std::string line = lines.line();
    // Because `reused` carries every earlier outcome, read must overwrite every field; a value
    // left over from an earlier line would make this differ from read_strict.
    read(line, reused);
    ASSERT_EQ(shown(reused), shown(read_strict(line))) << "line: " << line;
    ASSERT_EQ(reused, read_strict(line)) << "line: " << line;
    if (reused.entry) ++entries;
    if (reused.shown && !reused.text.empty()) ++with_prose;
  }
  // Every outcome is well represented (else the generator tests little).
  EXPECT_GT(entries, kLines / 10);
  EXPECT_LT(entries, kLines * 9 / 10);
  EXPECT_GT(with_prose, kLines / 100) << "of " << entries << " entries";
}

// The tail hands each run to both indexes with one marker pass shared
// between them. Over runs of generated and damaged lines (a damaged line may
// hold a newline and so become two), two collectors reading the same shared
// pass must each collect what reading the run's lines one by one gives.
TEST(CandidateReading, RunsThroughTheSharedMarkerPassGiveWhatTheirLinesGive) {
  Lines lines(20261215);
  std::size_t messages = 0;
  for (int round = 0; round < 40; ++round) {
    std::string run;
    for (int i = 0; i < 250; ++i) {
      // Generated lines, and lines as Claude Code writes them (in the
      // compact form the markers match), some of them damaged.
      std::string line = lines.line();
      const std::string id = "e" + std::to_string(i);
      // Cases 0–2 replace the generated line with a well-formed one; the default keeps the
      // generated line.
      switch (lines.pick(4)) {
        case 0:
          // Two prompt ids, so consecutive prompts sometimes share an id and sometimes start a new
          // one.
          line = prompt(id, T, "Ask " + id, lines.pick_of({"p1", "p2"}));
          break;
        case 1:
          // One reply in ten is a side chain, which gives nothing.
          line = assistant(id, T, text_block("Reply " + id), lines.chance(0.1));
          break;
        case 2:
          line = tool_result(id, T, "p1");
          break;
        default:
          break;
      }
      // This is a second, optional mutation; line() may already have mutated the generated line
      // itself.
      if (lines.chance(0.2)) lines.mutate(line);
      run += line + "\n";
    }
    // The expected prose comes from reading line by line with one ProseReader carried across the
    // whole run, so run state builds as in a sequential read. dropped_when_empty drops the empty
    // piece left after the final newline.
    store::ProseReader state;
    std::vector<store::Prose> expected;
    for (const std::string& line :
         quillow_testing::lines_of(run, quillow_testing::LastLine::dropped_when_empty)) {
      if (auto p = store::ProseCollector::prose_of_line(line, state)) expected.push_back(*p);
    }
    // Both collectors share one index but have different paths. Each reads the same RunMarks, so
    // the second read checks that the first one left the marks usable.
    store::MessageIndex index;
    store::ProseCollector first(index, "/p/a.jsonl", {}, 1000);
    store::ProseCollector second(index, "/p/b.jsonl", {}, 1000);
    transcripts::tail::RunMarks marks(run);
    first.read_marked(marks);
    second.read_marked(marks);
    // Only the prose is compared, and each collector must match the line-by-line list exactly,
    // including its order.
    for (const store::ProseCollector* collector : {&first, &second}) {
      std::vector<store::Prose> seen;
      for (const store::Indexed& m : collector->collected())
        seen.push_back(m.prose);
      ASSERT_EQ(seen, expected) << run;
    }
    messages += expected.size();
  }
  // Over 40 rounds of 250 lines, more than 100 messages must come out, so the comparison is not
  // over empty lists.
  EXPECT_GT(messages, 100u);
}

}  // namespace
}  // namespace quillow_server::message_search::candidate
