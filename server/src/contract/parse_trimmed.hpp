#pragma once

// Conversion of user-typed names and comment bodies after trimming.
//
// Requests carry names and bodies as typed; they are tested untrimmed when
// read, and the stores then trim them and test again, storing the trimmed
// text. So a body of blanks passes the reading and is refused here with
// "shorter than 1 characters".

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "contract/validated_string.hpp"

namespace quillow_server::contract {

// `text` without the Unicode White_Space characters at either end: U+0009 to
// U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000. Characters inside are left alone, and so are
// zero-width characters such as U+200B and U+FEFF, which are not white space.
// `text` must be UTF-8. The result views `text`.
std::string_view trim_white_space(std::string_view text);

// Trims `text` as above and converts the rest with `T::try_from`. Returns the
// value (holding the trimmed text) or the conversion error's text, for the
// caller to report as its refusal. Pure; callable from any thread.
template <ValidatedString T>
std::expected<T, std::string> parse_trimmed(std::string_view text) {
  auto value = T::try_from(trim_white_space(text));
  if (!value) return std::unexpected(value.error().text());
  return std::move(*value);
}

}  // namespace quillow_server::contract
