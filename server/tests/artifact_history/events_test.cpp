// The byte scan for artifact lines and reading an event from a line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "artifact_history/event.hpp"
#include "artifact_history/scan.hpp"
#include "contract/host.hpp"
#include "testing/random_runs.hpp"

namespace quillow_server::artifact_history {
namespace {

using event::ArtifactEvent;

// An artifact address on Claude's web host.
std::string url_of(std::string_view path) {
  // Nothing is placed between the host and the path, so every path given must start with "/".
  return "https://" + std::string(contract::claude_web_host) + std::string(path);
}

const std::string kUrl = url_of("/artifact/abc-1_2");
// Events built with kAt match parsed lines only because result_line writes this same text as each
// line's timestamp.
constexpr std::string_view kAt = "2026-01-01T10:00:00.000Z";

// The tool result goes in raw, not quoted, as the toolUseResult member of a user record with
// session s1, so callers pass JSON text.
std::string result_line(const std::string& tool_result, std::string_view at = kAt) {
  return R"({"type":"user","sessionId":"s1","timestamp":")" + std::string(at) +
         R"(","toolUseResult":)" + tool_result + "}";
}

// Only lines holding both the tool-result marker and an event marker are picked. A space after the
// colon or an array value is left out. A seq outside the tool result still counts. Markers split
// over neighbouring lines do not combine.
TEST(CandidateLines, PicksToolResultLinesWithAnEventMarker) {
  const std::string publish = result_line(R"({"url":")" + kUrl + R"(","seq":2})");
  const std::string spaced = R"({"toolUseResult": {"seq":1}})";
  const std::string not_object = R"({"toolUseResult":[{"seq":1}]})";
  const std::string other_seq = R"({"input":{"seq":3},"toolUseResult":{"stdout":"x"}})";
  const std::string marker_next_line = R"({"toolUseResult":{"stdout":"x"}})";
  const std::string seq_only = R"({"seq":4})";
  const std::string twice =
      R"({"toolUseResult":{"a":{"toolUseResult":{"created_from_type":true}}}})";
  const std::string deletion = R"({"toolUseResult":{"artifact_delete":{}}})";
  const std::string last = R"({"toolUseResult":{"seq":9}})";
  const std::string run = publish + "\n" + spaced + "\n" + not_object + "\n" + other_seq + "\n" +
                          marker_next_line + "\n" + seq_only + "\n" + twice + "\n" + deletion +
                          "\r\n" + last;
  // Lines are split at "\n" alone: the deletion line keeps its "\r", and the last line counts
  // without a trailing newline.
  EXPECT_EQ(scan::candidate_lines(run),
            (std::vector<std::string>{publish, other_seq, twice, deletion + "\r", last}));
  EXPECT_TRUE(scan::candidate_lines("").empty());
}

// The run is searched for event markers first; the lines picked must be those
// holding both markers, wherever they stand.
TEST(CandidateLines, AgreesWithTheLineTestOnRandomRuns) {
  // Each marker, a bare "seq" that is no marker, filler, and two newlines so that line breaks come
  // often.
  const std::vector<std::string> pieces = {std::string(scan::tool_result_marker),
                                           std::string(scan::seq_marker),
                                           std::string(scan::created_marker),
                                           std::string(scan::delete_marker),
                                           R"("seq")",
                                           "xx",
                                           "\n",
                                           "\n"};
  for (const std::string& run : quillow_testing::random_runs(pieces, 7)) {
    std::vector<std::string> expected;
    // The reference picks line by line, dropping an empty last line, using the same marker test as
    // the scan.
    for (const std::string& line :
         quillow_testing::lines_of(run, quillow_testing::LastLine::dropped_when_empty)) {
      if (line.find(scan::tool_result_marker) != std::string::npos && scan::has_event_marker(line))
        expected.push_back(line);
    }
    // Streaming the run shows the exact input that diverged.
    ASSERT_EQ(scan::candidate_lines(run), expected) << run;
  }
}

// \xFF and \xFE are not valid UTF-8. Each becomes one U+FFFD, and the newline is cut from the
// picked line.
TEST(CandidateLines, ReplacesMalformedUtf8) {
  // The literal is split so that "b" is not read as a further hex digit of \xFE.
  const std::string run =
      "{\"toolUseResult\":{\"seq\":1,\"t\":\"a\xFF\xFE"
      "b\"}}\n";
  EXPECT_EQ(scan::candidate_lines(run),
            (std::vector<std::string>{"{\"toolUseResult\":{\"seq\":1,\"t\":\"a\uFFFD\uFFFDb\"}}"}));
}

// The event expected from a result_line with kAt and session s1. The URL defaults to kUrl.
ArtifactEvent published(std::optional<std::string> title, std::optional<std::string> version,
                        std::int64_t seq, std::string url = kUrl) {
  return {ArtifactEvent::Published{std::move(url), contract::Timestamp::try_from(kAt).value(), "s1",
                                   std::move(title), std::move(version), seq}};
}

ArtifactEvent deleted(std::string url = kUrl) {
  return {ArtifactEvent::Deleted{std::move(url), contract::Timestamp::try_from(kAt).value(), "s1"}};
}

// Each case pairs a line with the event from_line must give, or nullopt when it must reject the
// line.
TEST(FromLine, ReadsPublicationsAndDeletions) {
  struct Case {
    std::string line;
    std::optional<ArtifactEvent> event;
  };
  const std::string u = R"("url":")" + kUrl + R"(")";
  // seq must be an integer literal that fits int64, and 9223372036854775808 is one past the int64
  // maximum. A null or absent seq gives 1 only when created_from_type is true. An empty title
  // reads as none, but an empty version stays "". A deletion needs deleted true and a URL on the
  // host. With deleted false, the tool result's own url and seq still publish. An offset time or
  // trailing non-space text rejects the line. A repeated sessionId rejects it, but other repeated
  // members do not.
  const std::vector<Case> cases = {
      {result_line("{" + u + R"(,"title":"Chart","seq":3,"version":"v3"})"),
       published("Chart", "v3", 3)},
      // The sequence number.
      {result_line("{" + u + R"(,"seq":0})"), published({}, {}, 0)},
      {result_line("{" + u + R"(,"seq":-5})"), published({}, {}, -5)},
      {result_line("{" + u + R"(,"seq":2.0})"), std::nullopt},
      {result_line("{" + u + R"(,"seq":1e3})"), std::nullopt},
      {result_line("{" + u + R"(,"seq":9223372036854775808})"), std::nullopt},
      {result_line("{" + u + R"(,"seq":null,"created_from_type":true})"), published({}, {}, 1)},
      {result_line("{" + u + R"(,"seq":7,"created_from_type":true})"), published({}, {}, 7)},
      {result_line("{" + u + R"(,"created_from_type":true})"), published({}, {}, 1)},
      {result_line("{" + u + R"(,"created_from_type":false,"seq":null})"), std::nullopt},
      {result_line("{" + u + R"(,"created_from_type":null,"seq":null})"), std::nullopt},
      // Title and version.
      {result_line("{" + u + R"(,"title":"","version":"","seq":1})"), published({}, "", 1)},
      {result_line("{" + u + R"(,"title":null,"version":null,"seq":1})"), published({}, {}, 1)},
      {result_line("{" + u + R"(,"title":5,"seq":1})"), std::nullopt},
      // A repeated member inside the tool result keeps its last value.
      {result_line("{" + u + R"(,"seq":1,"seq":4})"), published({}, {}, 4)},
      // The array form of a record: exactly its members, in order.
      {result_line(R"({"x":1,"seq":1} )"), std::nullopt},
      {result_line(R"([")" + kUrl + R"(","T",2,"v",null])"), std::nullopt},  // no marker in it
      {R"(["s1",")" + std::string(kAt) + R"(",{)" + u + R"(,"seq":2}])", published({}, {}, 2)},
      // Deletions.
      {result_line(R"({"artifact_delete":{"deleted":true,)" + u + "}}"), deleted()},
      {result_line(R"({"artifact_delete":{"deleted":true,)" + u + "}," + u + R"(,"seq":1})"),
       deleted()},
      {result_line(R"({"artifact_delete":{"deleted":false,)" + u + "}}"), std::nullopt},
      {result_line(R"({"artifact_delete":{"deleted":false,)" + u + "}," + u + R"(,"seq":1})"),
       published({}, {}, 1)},
      {result_line(
           R"({"artifact_delete":{"deleted":true,"url":"https://example.com/artifact/x"}})"),
       std::nullopt},
      // The line itself.
      {result_line("{" + u + R"(,"seq":1})", "2026-01-01T10:00:00+00:00"), std::nullopt},
      {result_line("{" + u + R"(,"seq":1})") + " \t\r", published({}, {}, 1)},
      {result_line("{" + u + R"(,"seq":1})") + " x", std::nullopt},
      {R"({"sessionId":"s1","sessionId":"s1","timestamp":")" + std::string(kAt) +
           R"(","toolUseResult":{)" + u + R"(,"seq":1}})",
       std::nullopt},
      {R"({"other":1,"other":2,"sessionId":"s1","timestamp":")" + std::string(kAt) +
           R"(","toolUseResult":{)" + u + R"(,"seq":1}})",
       published({}, {}, 1)},
      {R"({"timestamp":")" + std::string(kAt) + R"(","toolUseResult":{)" + u + R"(,"seq":1}})",
       std::nullopt},
      {result_line("{" + u + R"(,"title":"no marker"})"), std::nullopt},
      {result_line(R"({"url":")" + url_of("/code/artifact/Z9") + R"(","seq":1})"),
       published({}, {}, 1, url_of("/code/artifact/Z9"))},
      {result_line(R"({"url":")" + url_of("/artifact/a/b") + R"(","seq":1})"), std::nullopt},
  };
  // Streaming the line names the failing case.
  for (const auto& c : cases)
    EXPECT_EQ(ArtifactEvent::from_line(c.line), c.event) << c.line;
}

}  // namespace
}  // namespace quillow_server::artifact_history
