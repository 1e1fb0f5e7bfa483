#pragma once

// The wording of reading errors: how a found value is described, how lists of
// names are joined, the expectation texts of each kind, and one builder per
// error text. Every reader of this system builds its data-error texts here, so
// the wording stays the same across request bodies, store files and readers
// of other programs' files.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace quillow_server::json {

// Expectation texts of the kinds of member values.
namespace expect {
inline constexpr std::string_view boolean = "a boolean";
inline constexpr std::string_view i64 = "i64";
inline constexpr std::string_view u64 = "u64";
inline constexpr std::string_view f64 = "f64";
inline constexpr std::string_view string = "a string";
inline constexpr std::string_view uuid = "a formatted UUID string";
inline constexpr std::string_view sequence = "a sequence";
inline constexpr std::string_view map = "a map";
inline constexpr std::string_view string_or_map = "string or map";
inline constexpr std::string_view single_key_map = "map with a single key";
inline constexpr std::string_view variant_identifier = "variant identifier";
inline constexpr std::string_view field_identifier = "field identifier";
inline constexpr std::string_view unit = "unit";
}  // namespace expect

// The syntax texts of the JSON reader (without position).
namespace syntax {
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_string = "EOF while parsing a string";
inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_list_comma_or_end = "expected `,` or `]`";
inline constexpr std::string_view expected_object_comma_or_end = "expected `,` or `}`";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view expected_quote = "expected `\"`";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view number_out_of_range = "number out of range";
inline constexpr std::string_view invalid_unicode = "invalid unicode code point";
inline constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view key_must_be_string = "key must be a string";
inline constexpr std::string_view lone_leading_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view unexpected_end_of_hex_escape = "unexpected end of hex escape";
inline constexpr std::string_view recursion_limit = "recursion limit exceeded";
}  // namespace syntax

// What was found, for "invalid type" and "invalid value" texts:
//   null -> "null"; booleans -> "boolean `true`"; integers -> "integer `5`";
//   other numbers -> "floating point `1.5`" (written by the float rules, so
//   "floating point `1.0`"); strings -> "string \"x\"" (see describe_string);
//   arrays -> "sequence"; objects -> "map" (their contents are not looked at).
std::string describe(const Value& found);
// "string " and the text as debug_quoted writes it.
std::string describe_string(std::string_view s);

// `s` as a quoted literal: a double quote before and after, a backslash
// before every double quote and backslash inside, \n \r \t \0 for those
// characters and \u{hex} for every other control character (C0, DEL, C1).
std::string debug_quoted(std::string_view s);
std::string describe_integer(std::int64_t v);    // "integer `-5`"
std::string describe_unsigned(std::uint64_t v);  // "integer `5`"
std::string describe_float(double v);            // "floating point `1.5`"
inline constexpr std::string_view found_sequence = "sequence";
inline constexpr std::string_view found_map = "map";
inline constexpr std::string_view found_null = "null";

// A list of names in declaration order, each between backquotes: one alone
// ("`a`"), two joined by " or " ("`a` or `b`"), three or more as "one of "
// and the names joined by ", " ("one of `a`, `b`, `c`"). No names: "".
std::string name_list(std::span<const std::string_view> names);
std::string name_list(std::initializer_list<std::string_view> names);

// The error texts (messages only; positions are added by the reader).
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// "unknown field `x`, expected <list>", or "unknown field `x`, there are no
// fields" when `declared` is empty.
std::string unknown_field(std::string_view name, std::span<const std::string_view> declared);
// "unknown variant `x`, expected <list>", or "..., there are no variants".
std::string unknown_variant(std::string_view word, std::span<const std::string_view> words);

// "struct <name>".
std::string struct_text(std::string_view name);
// "struct <name> with <k> elements" (" element" for one).
std::string struct_array_text(std::string_view name, std::size_t members);
// "<k> elements in sequence" (" element in sequence" for one).
std::string elements_in_sequence(std::size_t count);

}  // namespace quillow_server::json
