#pragma once

// Case folding for the message search, the query's terms, and which match a
// hit shows.
//
// Positions here count characters (Unicode scalar values), not bytes. Folding
// maps every character to exactly one character, so a range of characters
// found in the folded text names the same characters in the original text
// (the byte lengths may differ: "İ" is two bytes, its fold "i" one).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillow_server::message_search::fold {

// The folded form of `text`, character by character and without context:
// "İ" (U+0130), "ı" (U+0131) and "I" become "i"; every other character
// becomes the first character of its full lowercase mapping, or stays as it
// is when it has none. "ß" stays "ß", so "STRASSE" never matches "Straße".
// Malformed UTF-8 bytes pass through unchanged, one character each. Pure.
std::string fold(std::string_view text);

// fold(text) appended to `out`, in whatever storage `out` already has.
void fold_into(std::string_view text, std::string& out);

// A range of characters [start, end).
struct MatchRange {
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const MatchRange&, const MatchRange&) = default;
};

struct Query {
  // The folded, non-empty words of the query in their order; a repeated word
  // stays each time. Empty for a query of white space only.
  std::vector<std::string> terms;

  Query() = default;
  // Folds `text` and splits it at Unicode White_Space.
  explicit Query(std::string_view text);

  // The match a hit shows in `folded` (a folded text): the leftmost
  // occurrence of any term, by byte position; on equal positions the earlier
  // term of the query wins. None when no term occurs.
  std::optional<MatchRange> first_match(std::string_view folded) const;
};

}  // namespace quillow_server::message_search::fold
