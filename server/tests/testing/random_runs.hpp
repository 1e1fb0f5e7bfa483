#pragma once

// Random agreement checks for scanners that look at a whole run of lines at
// once: build runs from pieces that matter to the scanner, and compare with a
// plain test of each line.

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quillow_testing {

// `rounds` runs of 0 to 11 pieces drawn at random from `pieces`; the same runs
// for the same seed.
inline std::vector<std::string> random_runs(const std::vector<std::string>& pieces, unsigned seed,
                                            int rounds = 3000) {
  std::mt19937 random(seed);
  std::vector<std::string> runs;
  runs.reserve(static_cast<std::size_t>(rounds));
  for (int round = 0; round < rounds; ++round) {
    std::string run;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i)
      run += pieces[random() % pieces.size()];
    runs.push_back(std::move(run));
  }
  return runs;
}

// Whether a run that ends in "\n" (or is empty) has an empty last line.
enum class LastLine { kept_when_empty, dropped_when_empty };

// The lines of `run`, split at "\n" without it.
inline std::vector<std::string> lines_of(std::string_view run, LastLine last) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < run.size() || (last == LastLine::kept_when_empty && start == run.size())) {
    std::size_t end = run.find('\n', start);
    if (end == std::string_view::npos) end = run.size();
    lines.emplace_back(run.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace quillow_testing
