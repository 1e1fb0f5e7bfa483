/*
 * Gives ConversionError its debug form by quoting its text as a literal.
 */
#include "contract/error.hpp"

#include "json/describe.hpp"

namespace quillow_server::contract::error {

std::string ConversionError::debug() const {
  return json::debug_quoted(text_);
}

}  // namespace quillow_server::contract::error
