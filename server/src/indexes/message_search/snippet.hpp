#pragma once

// The snippet a search hit shows: the matched characters with up to 60
// characters of context on each side, cut at white space where it can be.

#include <cstddef>
#include <string_view>

#include "contract/conversation.hpp"
#include "message_search/fold.hpp"

namespace quillow_server::message_search::snippet {

// Characters of context shown on each side of the match.
inline constexpr std::size_t context_chars = 60;

// The snippet of `text` (the unfolded prose) around `range` (characters;
// clamped to the text). The context before the match starts just after the
// leftmost white space among the 60 characters before it (or 60 characters
// back, inside a word, when there is none; or at the start of the text); the
// context after it ends at the rightmost white space among the 60 characters
// after it (likewise). Every white space character becomes one space; the
// context loses white space at its outer ends; "…" marks text cut away at
// either end. Pure.
contract::Snippet snippet(std::string_view text, fold::MatchRange range);

}  // namespace quillow_server::message_search::snippet
