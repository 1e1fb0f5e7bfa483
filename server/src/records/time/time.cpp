#include "time/time.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace quillow_server::time {
namespace {

// 0000-01-01T00:00:00.000Z and 10000-01-01T00:00:00.000Z in milliseconds
// since the epoch: the instants with a four-digit year lie in [first, end).
constexpr std::int64_t first_millis = -62'167'219'200'000;
constexpr std::int64_t end_millis = 253'402'300'800'000;

struct Civil {
  std::int64_t year;
  int month;
  int day;
};

// The proleptic Gregorian date `days` days after 1970-01-01 (H. Hinnant's
// civil_from_days). Exact for any count whose year fits comfortably in 64
// bits, which every caller's does.
Civil civil_from_days(std::int64_t days) {
  days += 719'468;  // count from 0000-03-01, so that a leap day ends each year
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const auto day_of_era = days - era * 146'097;  // [0, 146096]
  const auto year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const auto day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const auto month_from_march = (5 * day_of_year + 2) / 153;  // [0, 11]
  const auto day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  const auto month =
      static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  const auto year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// Writes the last `width` decimal digits of `value` (>= 0) at `at`,
// zero-padded.
void put_digits(char* at, std::int64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// Writes `millis` in the fixed form. Requires first_millis <= millis < end_millis.
std::string fixed_form(std::int64_t millis) {
  // Floor division, so that every part is non-negative before the epoch too.
  auto seconds = millis / 1000;
  auto milli_of_second = millis % 1000;
  if (milli_of_second < 0) {
    milli_of_second += 1000;
    --seconds;
  }
  auto days = seconds / 86'400;
  auto second_of_day = seconds % 86'400;
  if (second_of_day < 0) {
    second_of_day += 86'400;
    --days;
  }
  const Civil date = civil_from_days(days);

  // "YYYY-MM-DDTHH:MM:SS.mmmZ": the digits go into a template of the form.
  char text[] = "0000-00-00T00:00:00.000Z";
  put_digits(text, date.year, 4);
  put_digits(text + 5, date.month, 2);
  put_digits(text + 8, date.day, 2);
  put_digits(text + 11, second_of_day / 3600, 2);
  put_digits(text + 14, second_of_day / 60 % 60, 2);
  put_digits(text + 17, second_of_day % 60, 2);
  put_digits(text + 20, milli_of_second, 3);
  return std::string(text, sizeof text - 1);
}

// Truncation toward zero with saturation. A cast of a double outside the
// 64-bit range is undefined, so the range is tested first; -2^63 and 2^63 are
// exact doubles.
std::int64_t whole_millis(double millis) {
  if (std::isnan(millis)) return 0;
  constexpr double two_to_63 = 9'223'372'036'854'775'808.0;
  if (millis >= two_to_63) return std::numeric_limits<std::int64_t>::max();
  if (millis <= -two_to_63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(millis);
}

constexpr std::string_view now_failure = "RFC 3339 with milliseconds is a timestamp";

}  // namespace

contract::Timestamp now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::floor<std::chrono::milliseconds>(since_epoch).count();
  if (millis < first_millis || millis >= end_millis) {
    throw std::logic_error(std::string(now_failure) + ": the clock is outside the years 0000-9999");
  }
  auto stamp = contract::Timestamp::try_from(fixed_form(millis));
  if (!stamp) throw std::logic_error(std::string(now_failure) + ": " + stamp.error().debug());
  return std::move(*stamp);
}

contract::Timestamp from_millis(double millis) {
  auto whole = whole_millis(millis);
  // Beyond four-digit years the fixed form has no text the pattern accepts;
  // such counts (corrupt data, in practice) read as the epoch.
  if (whole < first_millis || whole >= end_millis) whole = 0;
  auto stamp = contract::Timestamp::try_from(fixed_form(whole));
  if (!stamp) throw std::logic_error(std::string(now_failure) + ": " + stamp.error().debug());
  return std::move(*stamp);
}

}  // namespace quillow_server::time
