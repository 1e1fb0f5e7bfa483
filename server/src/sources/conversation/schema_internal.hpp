#pragma once

// The reference reading of transcript lines, for tests. read_entry reads a
// content block whose first member is "type" in one pass; this reads every
// block in two (its members taken unbuilt to find "type", then read again as
// that type's record), the way a block with "type" elsewhere is read. Both
// must give the same entry or the same error for every line.

#include <expected>
#include <string_view>

#include "conversation/schema.hpp"
#include "json/error.hpp"

namespace quillow_server::conversation::schema::internal {

// read_entry with every content block read in two passes. Pure; any thread.
std::expected<Entry, json::Error> read_entry_two_passes(std::string_view line);

}  // namespace quillow_server::conversation::schema::internal
