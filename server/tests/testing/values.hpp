#pragma once

// Values written in tests as text: a timestamp or a UUID that the test
// knows to be valid.

#include <string_view>

#include "contract/timestamp.hpp"
#include "json/uuid.hpp"

namespace quillow_testing {

inline quillow_server::contract::Timestamp at(std::string_view text) {
  return *quillow_server::contract::Timestamp::try_from(text);
}

inline quillow_server::json::Uuid uuid(std::string_view text) {
  return *quillow_server::json::Uuid::parse(text);
}

}  // namespace quillow_testing
