#pragma once

// An instant as the API, the change events and the store files carry it:
// RFC 3339 text in UTC with a literal "Z", e.g. "2024-01-01T10:00:00.500Z".
//
// Accepted: a calendar-valid date with a four-digit year (0000-9999, the
// Gregorian leap rule, 0000 a leap year), an upper-case "T", a 24-hour time
// without leap second, an optional "." with any number of digits, and an
// upper-case "Z"; nothing before or after. The text is kept as given, never
// parsed or normalised. Timestamps compare by their text, byte by byte: that
// is chronological for the fixed form the system writes itself (see
// time/time.hpp), but a text without fraction orders after one with a
// fraction in the same second, since "Z" follows ".".

#include <string_view>

#include "contract/validated_string.hpp"

namespace quillow_server::contract {
namespace detail {

struct TimestampRule {
  static std::string_view pattern_text();
  static bool matches(std::string_view text);
};

}  // namespace detail

class Timestamp final : public detail::Validated<Timestamp, detail::TimestampRule> {
 public:
  using Validated::Validated;
};

}  // namespace quillow_server::contract
