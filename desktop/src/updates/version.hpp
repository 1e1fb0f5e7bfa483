#pragma once

// Release versions and their order: semantic versions
// ("MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]") compared by precedence, so a
// release is newer only when it truly comes after the running one.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillow_desktop::updates {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // The dot-separated identifiers after "-"; empty for a normal release.
  std::vector<std::string> prerelease;
  // Build metadata after "+" is read and then ignored: it never orders.
};

// The version `text` names, or none when it is not a semantic version (a
// missing part, a leading zero in a number, an empty identifier, a character
// outside [0-9A-Za-z-], a number beyond 64 bits).
std::optional<Version> parse_version(std::string_view text);

// Precedence: major, minor and patch as numbers; a pre-release comes before
// its normal release; pre-release identifiers compare one by one, numbers
// numerically and below any text, texts by their bytes, and a shorter list
// that agrees with the start of a longer one comes first.
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace quillow_desktop::updates
