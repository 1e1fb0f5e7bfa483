/*
 * Parses semantic version strings and orders them by precedence. parse_version peels the text from
 * the right: build metadata after the first "+" is checked and dropped, then pre-release
 * identifiers after the first "-" are checked and kept, and what remains must be exactly three
 * numbers. compare reads only the parsed fields, so build metadata never changes the order.
 */
#include "updates/version.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace quillow_desktop::updates {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A number of the version core or a numeric pre-release identifier: digits
// without a leading zero (a lone "0" is fine).
std::optional<std::uint64_t> number(std::string_view s) {
  // A leading zero, or a value that overflows 64 bits (from_chars then reports an error), gives
  // none.
  if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Always yields at least one part, so "" gives one empty part and "1..2" gives "1", "", "2";
// callers refuse the empty parts.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// Build metadata is checked with numbers_strict false, so "+001" passes while "-001" fails.
bool valid_identifiers(std::string_view s, bool numbers_strict) {
  for (const auto part : split(s, '.')) {
    if (part.empty() || !std::ranges::all_of(part, identifier_char)) return false;
    if (numbers_strict && all_digits(part) && !number(part)) return false;
  }
  return true;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  std::string_view rest = text;
  // "+" is cut first, so a "-" inside build metadata ("1.0.0+build-5") never starts a pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    if (!valid_identifiers(rest.substr(plus + 1), false)) return std::nullopt;
    rest = rest.substr(0, plus);
  }
  Version version;
  // Only the first "-" splits: "1.0.0-rc-1" has the single identifier "rc-1".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    const auto pre = rest.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return std::nullopt;
    for (const auto part : split(pre, '.'))
      version.prerelease.emplace_back(part);
    rest = rest.substr(0, dash);
  }
  const auto core = split(rest, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]);
  const auto minor = number(core[1]);
  const auto patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (const auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
      c != 0)
    return c;
  // A missing pre-release ranks higher: 1.0.0 against 1.0.0-rc gives true <=> false, so greater.
  if (a.prerelease.empty() || b.prerelease.empty())
    return a.prerelease.empty() <=> b.prerelease.empty();
  const auto n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    const bool x_number = all_digits(x);
    const bool y_number = all_digits(y);
    if (x_number && y_number) {
      // Leading zeros are refused, so the longer number is the larger one.
      if (x.size() != y.size()) return x.size() <=> y.size();
      if (const auto c = x.compare(y) <=> 0; c != 0) return c;
    } else if (x_number != y_number) {
      return x_number ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (const auto c = x.compare(y) <=> 0; c != 0) {
      return c;
    }
  }
  // All shared identifiers agree, so "alpha" comes before "alpha.1".
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace quillow_desktop::updates
