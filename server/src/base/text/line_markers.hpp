#pragma once

// Up to eight markers searched in one pass over a run of lines, reporting
// which lines hold which markers. The transcript indexes each look for a few
// markers in every byte the tail reads (the search index's prompt and reply
// markers, the artifact history's tool-result and event markers); one pass
// for all of them reads the bytes once instead of once per index.
//
// Where the processor has AVX2 (checked once at run time; the build targets
// plain x86-64) the pass tests 32 positions at a time against three bytes of
// every marker at once, and finds the newlines in the same pass: each byte is split into its two
// halves, and a table lookup per half gives the markers whose byte there has that half (the "Teddy"
// method of Hyperscan and ripgrep). A position whose three bytes fit a marker is compared with the
// whole marker. Elsewhere each marker is searched on its own with a Finder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/finder.hpp"

namespace quillow_server::text {

// One line of a run that holds at least one marker.
struct MarkedLine {
  std::size_t begin = 0;    // its first byte in the run
  std::size_t end = 0;      // its "\n", or the run's size for a last line without one
  std::uint32_t found = 0;  // bit k set: marker k occurs in the line

  std::string_view in(std::string_view run) const { return run.substr(begin, end - begin); }

  friend bool operator==(const MarkedLine&, const MarkedLine&) = default;
};

class LineMarkers {
 public:
  static constexpr std::size_t max_markers = 8;

  // REQUIRES: one to eight markers, each of at least three bytes and without
  // "\n" (anything else is a programming error and throws).
  explicit LineMarkers(const std::vector<std::string>& markers);

  std::size_t size() const { return markers_.size(); }

  // Appends to `out`, in run order, every line of `run` that holds at least
  // one marker (lines split at "\n"; the last piece counts as a line), with
  // the set of markers it holds. Pure; any thread.
  void mark(std::string_view run, std::vector<MarkedLine>& out) const;

  // The ways of searching: one Finder per marker (without AVX2), the vector
  // pass over 32 positions at a time. `mark` takes the fastest
  // one the processor has; tests hold each to the same results.
  enum class Path { each, avx2 };
  static bool available(Path path);
  // `mark` along `path`. REQUIRES: available(path).
  void mark_along(Path path, std::string_view run, std::vector<MarkedLine>& out) const;

 private:
  struct Marker {
    std::string bytes;
    std::size_t window = 0;  // where the three bytes tested first start
    Finder finder;
  };
  class Lines;
  class Pass;

  void mark_each(std::string_view run, std::vector<MarkedLine>& out) const;
  void mark_256(std::string_view run, std::vector<MarkedLine>& out) const;

  std::vector<Marker> markers_;
  // Per tested byte j (0 to 2) and half-byte value: the markers (bits) whose
  // byte j of the window has that low (resp. high) half.
  std::array<std::array<std::uint8_t, 16>, 3> low_{};
  std::array<std::array<std::uint8_t, 16>, 3> high_{};
};

}  // namespace quillow_server::text
