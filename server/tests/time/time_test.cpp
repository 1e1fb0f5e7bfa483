/*
 * Tests from_millis, which writes a double count of milliseconds since the epoch as fixed-form UTC
 * text. It is checked against hand-picked edge values and against std::chrono's calendar over
 * years 0 to 9999. now() must fall between two wall-clock readings.
 */
#include "time/time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace quillow_server::time {
namespace {

TEST(FromMillis, WritesTheFixedForm) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double millis;
    const char* text;
  };
  // Fractions are cut toward zero before the date is found. -0.5 becomes 0 and prints the epoch,
  // while -1.5 becomes -1 and prints the last millisecond of 1969. NaN also prints the epoch.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1234.9, "1970-01-01T00:00:01.234Z"},  // cut toward zero
      {-1, "1969-12-31T23:59:59.999Z"},
      {-0.5, "1970-01-01T00:00:00.000Z"},
      {-1.5, "1969-12-31T23:59:59.999Z"},
      {-0.0, "1970-01-01T00:00:00.000Z"},
      {std::nan(""), "1970-01-01T00:00:00.000Z"},
      {1000, "1970-01-01T00:00:01.000Z"},
      {72'345.6789, "1970-01-01T00:01:12.345Z"},  // never carried upward
      {-86'400'000, "1969-12-31T00:00:00.000Z"},
      {-86'400'001, "1969-12-30T23:59:59.999Z"},
      {1'234'567'890'123, "2009-02-13T23:31:30.123Z"},
      {951'782'400'000, "2000-02-29T00:00:00.000Z"},
      {951'868'799'999, "2000-02-29T23:59:59.999Z"},
      {1'709'164'800'000, "2024-02-29T00:00:00.000Z"},
      {-62'135'596'800'000, "0001-01-01T00:00:00.000Z"},
      {-62'162'121'600'000, "0000-02-29T00:00:00.000Z"},
      {253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
      {-62'167'219'200'000, "0000-01-01T00:00:00.000Z"},
      // No four-digit year: the epoch.
      {253'402'300'800'000, "1970-01-01T00:00:00.000Z"},
      {-62'167'219'200'001, "1970-01-01T00:00:00.000Z"},
      {8.64e15, "1970-01-01T00:00:00.000Z"},
      {-8.64e15, "1970-01-01T00:00:00.000Z"},
      // Beyond 64 bits: saturated, then no date at all.
      {9'223'372'036'854'775'808.0, "1970-01-01T00:00:00.000Z"},
      {-9'223'372'036'854'775'808.0, "1970-01-01T00:00:00.000Z"},
      {1e300, "1970-01-01T00:00:00.000Z"},
      {-1e300, "1970-01-01T00:00:00.000Z"},
      {inf, "1970-01-01T00:00:00.000Z"},
      {-inf, "1970-01-01T00:00:00.000Z"},
      {std::numeric_limits<double>::max(), "1970-01-01T00:00:00.000Z"},
      {std::numeric_limits<double>::denorm_min(), "1970-01-01T00:00:00.000Z"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(from_millis(c.millis).text(), c.text) << c.millis;
}

TEST(FromMillis, AgreesWithTheCalendarOverAllFourDigitYears) {
  using namespace std::chrono;
  // Years 0 through 9999 in std::chrono's proleptic Gregorian calendar, the span with four-digit
  // years.
  const auto first = sys_days{year{0} / January / 1};
  const auto last = sys_days{year{9999} / December / 31};
  // Every 97th day (a prime, so the steps walk through all months and
  // weekdays) with a varying time of day.
  std::int64_t time_of_day = 0;
  for (auto day = first; day <= last; day += days{97}) {
    // Each step maps t to (t*7 + 3600001) mod 86400000. From 0 this gives 3600001 (01:00:00.001),
    // then 28800008 (08:00:00.008), always within one day.
    time_of_day = (time_of_day * 7 + 3'600'001) % 86'400'000;
    const auto instant = day + milliseconds{time_of_day};
    const year_month_day date{day};
    const hh_mm_ss clock{milliseconds{time_of_day}};
    char expected[32];
    // Builds the expected text separately in the YYYY-MM-DDTHH:MM:SS.mmmZ layout. The 32-byte
    // buffer holds the 24 characters and terminator.
    std::snprintf(expected, sizeof expected, "%04d-%02u-%02uT%02ld:%02ld:%02lld.%03lldZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<long>(clock.hours().count()),
                  static_cast<long>(clock.minutes().count()),
                  static_cast<long long>(clock.seconds().count()),
                  static_cast<long long>(clock.subseconds().count()));
    // These counts stay far below 2^53, so the conversion to double is exact.
    const auto millis = static_cast<double>(instant.time_since_epoch().count());
    ASSERT_EQ(from_millis(millis).text(), expected);
  }
}

TEST(Now, IsTheWallClockInTheFixedForm) {
  // The wall clock is floored to whole milliseconds before and after the call, bracketing whatever
  // now() reads.
  const auto before = from_millis(static_cast<double>(
      std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now())
          .time_since_epoch()
          .count()));
  const auto stamp = now();
  const auto after = from_millis(static_cast<double>(
      std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now())
          .time_since_epoch()
          .count()));
  const auto& text = stamp.text();
  // The 24 characters are YYYY-MM-DDTHH:MM:SS.mmmZ, with the dot at index 19 and Z at index 23.
  ASSERT_EQ(text.size(), 24U) << text;
  EXPECT_EQ(text[19], '.');
  EXPECT_EQ(text[23], 'Z');
  // The fixed form orders like time.
  EXPECT_LE(before, stamp);
  EXPECT_LE(stamp, after);
}

}  // namespace
}  // namespace quillow_server::time
