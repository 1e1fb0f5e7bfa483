#pragma once

// The system's one clock for timestamps, and the making of timestamps from
// millisecond counts.
//
// Both write the instant in UTC in one fixed form, "YYYY-MM-DDTHH:MM:SS.mmmZ"
// (always 24 characters, three fraction digits, sub-milliseconds cut off and
// never rounded up), whose text order is time order.

#include "contract/timestamp.hpp"

namespace quillow_server::time {

// The current time read from the system's wall clock (not a monotonic clock:
// two calls go backwards when the clock is set back). Never blocks. A clock
// reading outside the years 0000-9999, which the system clock cannot hold, is
// a broken invariant: throws std::logic_error with the text "RFC 3339 with
// milliseconds is a timestamp".
contract::Timestamp now();

// The instant `millis` milliseconds after 1970-01-01T00:00:00Z (before it when
// negative), as Claude Desktop stores its times. The count is cut toward zero
// to a whole millisecond (-0.5 gives 0, -1.5 gives -1); NaN counts as 0 and
// counts beyond the 64-bit range as the nearest 64-bit value. Instants
// outside 0000-01-01T00:00:00.000Z to 9999-12-31T23:59:59.999Z (the
// infinities among them) have no text of the fixed form and give
// 1970-01-01T00:00:00.000Z. Never fails.
contract::Timestamp from_millis(double millis);

}  // namespace quillow_server::time
