#pragma once

// Steps of `read::view` that its tests check on their own. Only read.cpp and
// its tests include this header.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "claude_desktop/schema.hpp"
#include "contract/sessions.hpp"

namespace quillow_server::claude_desktop::read {

// The scope's sidebar: sections of kind "manual" not shown=false, stably
// sorted by "order" in the IEEE-754 total order (-0.0 before 0.0), named by
// "name" or else their id; then ("sessions", "Sessions").
std::vector<contract::Section> sidebar_of(const std::optional<schema::Preferences>& preferences,
                                          std::string_view scope_key);

// One member of "assignments": ("code:" + session id, section id) gives the
// pair; other names give none.
std::optional<std::pair<std::string, std::string>> section_assignments(std::string_view name,
                                                                       std::string_view value);

}  // namespace quillow_server::claude_desktop::read
