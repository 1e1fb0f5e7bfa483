#include "contract/timestamp.hpp"

namespace quillow_server::contract::detail {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The value of the two ASCII digits at `at`, or -1.
int two_digits(std::string_view text, std::size_t at) {
  if (!is_digit(text[at]) || !is_digit(text[at + 1])) return -1;
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// The leap rule exactly as the pattern spells it, on the year's two halves:
// the last two digits a multiple of 4 other than 00, or 00 with the first two
// a multiple of 4. So 0000 and 2000 are leap years, 1900 is not.
bool is_leap(int century, int year_of_century) {
  if (year_of_century != 0) return year_of_century % 4 == 0;
  return century % 4 == 0;
}

int days_in_month(int month, bool leap) {
  switch (month) {
    case 2:
      return leap ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

}  // namespace

std::string_view TimestampRule::pattern_text() {
  return R"re(^(?:(?:\d\d[2468][048]|\d\d[13579][26]|\d\d0[48]|[02468][048]00|[13579][26]00)-02-29|\d{4}-(?:(?:0[13578]|1[02])-(?:0[1-9]|[12]\d|3[01])|(?:0[469]|11)-(?:0[1-9]|[12]\d|30)|(?:02)-(?:0[1-9]|1\d|2[0-8])))T(?:(?:[01]\d|2[0-3]):[0-5]\d:[0-5]\d(?:\.\d+)?(?:Z))$)re";
}

bool TimestampRule::matches(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS is 19 characters; then [.digits] and "Z".
  if (text.size() < 20) return false;
  const int century = two_digits(text, 0);
  const int year_of_century = two_digits(text, 2);
  const int month = two_digits(text, 5);
  const int day = two_digits(text, 8);
  const int hour = two_digits(text, 11);
  const int minute = two_digits(text, 14);
  const int second = two_digits(text, 17);
  if (century < 0 || year_of_century < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 ||
      second < 0) {
    return false;
  }
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return false;
  }
  if (month < 1 || month > 12) return false;
  if (day < 1 || day > days_in_month(month, is_leap(century, year_of_century))) return false;
  if (hour > 23 || minute > 59 || second > 59) return false;

  std::string_view rest = text.substr(19);
  if (rest.starts_with('.')) {
    std::size_t digits = 1;
    while (digits < rest.size() && is_digit(rest[digits]))
      ++digits;
    if (digits == 1) return false;  // a point needs at least one digit
    rest.remove_prefix(digits);
  }
  return rest == "Z";
}

}  // namespace quillow_server::contract::detail
