// The one-pass line marker search against a plain search of each line for
// each marker, on runs long and short enough to pass through the 32-byte
// steps and their last positions, along every search path the processor has.

#include "text/line_markers.hpp"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/random_runs.hpp"

namespace quillow_server::text {
namespace {

// The markers of the transcript indexes: they share their first bytes and
// their windows, and overlap one another.
const std::vector<std::string> kMarkers = {R"("type":"assistant")",
                                           R"("queued_command")",
                                           R"("type":"user")",
                                           R"("tool_result")",
                                           R"("toolUseResult":{)",
                                           R"("seq":)",
                                           R"("created_from_type":true)",
                                           R"("artifact_delete":)"};

// Reference answer: splits at each newline and tests every line against every marker, setting bit
// k for marker k. Lines with no marker are left out, and a trailing newline yields no empty last
// line.
std::vector<MarkedLine> plainly(std::string_view run, const std::vector<std::string>& markers) {
  std::vector<MarkedLine> out;
  std::size_t begin = 0;
  while (begin < run.size()) {
    std::size_t end = run.find('\n', begin);
    if (end == std::string_view::npos) end = run.size();
    const std::string_view line = run.substr(begin, end - begin);
    std::uint32_t found = 0;
    for (std::size_t k = 0; k < markers.size(); ++k) {
      if (line.find(markers[k]) != std::string_view::npos) found |= 1u << k;
    }
    // begin and end are byte offsets into the run, and end excludes the newline.
    if (found != 0) out.push_back(MarkedLine{begin, end, found});
    begin = end + 1;
  }
  return out;
}

// Checks the default search first, then each search path this processor supports. Paths it lacks
// are skipped, so coverage depends on the machine running the test.
void expect_agreement(const LineMarkers& markers, const std::vector<std::string>& terms,
                      const std::string& run) {
  const std::vector<MarkedLine> expected = plainly(run, terms);
  std::vector<MarkedLine> seen;
  markers.mark(run, seen);
  ASSERT_EQ(seen, expected) << run;
  for (const auto path : {LineMarkers::Path::each, LineMarkers::Path::avx2}) {
    if (!LineMarkers::available(path)) continue;
    // Cleared so each comparison sees only that path's results.
    seen.clear();
    markers.mark_along(path, run, seen);
    ASSERT_EQ(seen, expected) << static_cast<int>(path) << ": " << run;
  }
}

TEST(LineMarkers, AgreesWithAPlainSearchOfEachLine) {
  const LineMarkers markers(kMarkers);
  std::vector<std::string> pieces = kMarkers;
  // Halves and near misses of the markers, filler to reach the 32-byte
  // steps, and line ends.
  for (const std::string& m : kMarkers) {
    pieces.push_back(m.substr(0, m.size() / 2));
    pieces.push_back(m.substr(m.size() / 2));
    // The near miss swaps the marker's last byte for x, so all but its final byte match.
    pieces.push_back(m.substr(0, m.size() - 1) + "x");
  }
  // Three newline pieces make line ends frequent, and the 40- and 70-byte fillers push lines
  // across 32-byte steps.
  pieces.insert(pieces.end(), {"\n", "\n", "\n", R"({"type":"system","x":)", "0123456789abcdef",
                               std::string(40, ' '), std::string(70, 'z'), "\"", "tool", "typ"});
  // 20000 runs from seed 17, each of 0 to 11 pieces.
  for (const std::string& run : quillow_testing::random_runs(pieces, 17, 20000))
    expect_agreement(markers, kMarkers, run);
}

TEST(LineMarkers, FewAndShortMarkers) {
  std::mt19937 random(9);
  const std::vector<std::vector<std::string>> sets = {
      {"abc"}, {"aab", "aba"}, {"abcab", "bca", "cab", "ccc"}};
  for (const auto& terms : sets) {
    const LineMarkers markers(terms);
    for (int round = 0; round < 5000; ++round) {
      // Runs of up to 119 bytes over a, b, c and newline give dense, overlapping matches of the
      // short markers.
      std::string run(random() % 120, 'a');
      for (char& c : run)
        c = "abc\n"[random() % 4];
      expect_agreement(markers, terms, run);
    }
  }
}

TEST(LineMarkers, LinesAtTheEdgesOfTheRun) {
  const LineMarkers markers(kMarkers);
  // The marker sits 100 bytes into a 206-byte line, several 32-byte steps from either end.
  const std::string far = std::string(100, 'x') + R"("seq":)" + std::string(100, 'y');
  for (const std::string& run :
       {std::string(), std::string("\n\n"), std::string(R"("seq":)"), far, "\n" + far + "\n",
        far + "\n" + far, std::string(R"("seq":)") + "\n" + std::string(R"("seq")")}) {
    expect_agreement(markers, kMarkers, run);
  }
  const std::string second = "ab\n" + far;
  std::vector<MarkedLine> seen;
  markers.mark(second, seen);
  ASSERT_EQ(seen.size(), 1u);
  // The marked line's offsets must skip the first line "ab\n" and yield exactly far.
  EXPECT_EQ(seen[0].in(second), far);
}

TEST(LineMarkers, RefusesMarkersItCannotSearch) {
  EXPECT_THROW(LineMarkers(std::vector<std::string>{}), std::invalid_argument);
  // Refused here: an empty set, a two-byte marker, a marker with a newline, and nine markers.
  // Eight, as in kMarkers, are accepted.
  EXPECT_THROW(LineMarkers({"ab"}), std::invalid_argument);
  EXPECT_THROW(LineMarkers({"a\nb"}), std::invalid_argument);
  EXPECT_THROW(LineMarkers(std::vector<std::string>(9, "abc")), std::invalid_argument);
}

}  // namespace
}  // namespace quillow_server::text
