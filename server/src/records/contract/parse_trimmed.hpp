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
#include "expected/expected.hpp"
#include "text/white_space.hpp"

namespace quillow_server::contract {

// Trims Unicode White_Space off both ends of `text` (text/white_space.hpp)
// and converts the rest with `T::try_from`. Returns the
// value (holding the trimmed text) or the conversion error's text, for the
// caller to report as its refusal. Pure; callable from any thread.
template <ValidatedString T>
std::expected<T, std::string> parse_trimmed(std::string_view text) {
  return expected::transform_error(T::try_from(text::trim_white_space(text)),
                                   [](const error::ConversionError& e) { return e.text(); });
}

}  // namespace quillow_server::contract
