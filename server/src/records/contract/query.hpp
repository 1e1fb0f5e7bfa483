#pragma once

// Query strings as application/x-www-form-urlencoded text (the WHATWG URL
// Standard's parser): the parameters the query readers then match by name.

#include <string>
#include <string_view>

#include "json/record.hpp"

namespace quillow_server::contract {

// Splits `query` (the text after the first "?", without it) at every "&",
// skipping empty pieces; splits each piece at its first "=" (a piece without
// one is a parameter with the empty value); decodes name and value: "+" is a
// blank, "%" and two hexadecimal digits that byte, any other "%" stays; the
// bytes are then read as UTF-8, each invalid sequence becoming U+FFFD.
// Parameters come in the order given, repeats included, values as strings.
json::MemberList query_parameters(std::string_view query);

// The decoding of one name or value, as above.
std::string form_decode(std::string_view text);

}  // namespace quillow_server::contract
