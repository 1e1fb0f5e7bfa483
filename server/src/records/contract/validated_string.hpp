#pragma once

// The shape every validated string of the contract shares.
//
// A validated string holds one text, exactly as it was given to its
// conversion (never trimmed, folded or normalised), and can only be made by
// that conversion. The conversion runs the type's tests in a fixed order,
// the first failure deciding the error:
//   1. maximum length, in Unicode code points: "longer than N characters";
//   2. minimum length: "shorter than N characters";
//   3. pattern: "doesn't match pattern \"<pattern text>\"".
// Values compare and order by their texts, byte by byte (a prefix first).
//
// A type is declared with a rule, a struct with any of
//   static constexpr std::size_t max_length, min_length;
//   static std::string_view pattern_text();
//   static bool matches(std::string_view text);  // the pattern's search
// and the CRTP base below:
//   class LayoutName final : public detail::Validated<LayoutName, NameRule> {
//    public:
//     using Validated::Validated;
//   };

#include <compare>
#include <concepts>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "contract/error.hpp"

namespace quillow_server::contract {
namespace detail {

// The number of code points in `text` (UTF-8), counting no further than
// `cap`: returns min(count, cap). Stops reading once `cap` is reached, so a
// length test on a huge text costs no more than the limit.
std::size_t count_code_points(std::string_view text, std::size_t cap);

error::ConversionError longer_error(std::size_t max_length);
error::ConversionError shorter_error(std::size_t min_length);
error::ConversionError pattern_error(std::string_view pattern_text);

// Common base of every validated string, for `ValidatedString` below.
struct ValidatedTag {};

template <class Derived, class Rule>
class Validated : public ValidatedTag {
  // Only the conversion can make the key, so only it can make a value.
  class Key {
    Key() = default;
    friend class Validated;
  };

  static constexpr std::optional<std::size_t> rule_max_length() {
    if constexpr (requires { Rule::max_length; }) return Rule::max_length;
    return std::nullopt;
  }
  static constexpr std::optional<std::size_t> rule_min_length() {
    if constexpr (requires { Rule::min_length; }) return Rule::min_length;
    return std::nullopt;
  }

 public:
  // The type's length limits in code points, where it has them.
  static constexpr std::optional<std::size_t> max_length = rule_max_length();
  static constexpr std::optional<std::size_t> min_length = rule_min_length();

  // The pattern as quoted in the pattern error, for types with a pattern.
  static std::string_view pattern_text() requires requires { Rule::pattern_text(); }
  { return Rule::pattern_text(); }

  // The first test that `text` fails, or nothing when it passes them all.
  static std::optional<error::ConversionError> refusal(std::string_view text) {
    if constexpr (max_length.has_value()) {
      if (count_code_points(text, *max_length + 1) > *max_length) return longer_error(*max_length);
    }
    if constexpr (min_length.has_value()) {
      if (count_code_points(text, *min_length) < *min_length) return shorter_error(*min_length);
    }
    if constexpr (requires(std::string_view s) { Rule::matches(s); }) {
      if (!Rule::matches(text)) return pattern_error(Rule::pattern_text());
    }
    return std::nullopt;
  }

  // The conversion: the value holding a copy of `text`, or why it is refused.
  // Pure; callable from any thread.
  static std::expected<Derived, error::ConversionError> try_from(std::string_view text) {
    if (auto refused = refusal(text)) return std::unexpected(std::move(*refused));
    return Derived(Key{}, std::string(text));
  }
  // The same, taking over the text instead of copying it (data URLs can be
  // hundreds of megabytes).
  static std::expected<Derived, error::ConversionError> try_from(std::string&& text) {
    if (auto refused = refusal(text)) return std::unexpected(std::move(*refused));
    return Derived(Key{}, std::move(text));
  }
  static std::expected<Derived, error::ConversionError> try_from(const char* text) {
    return try_from(std::string_view(text));
  }

  // The held text, exactly as converted.
  const std::string& text() const { return text_; }
  std::string into_text() && { return std::move(text_); }

  friend bool operator==(const Derived& a, const Derived& b) { return a.text() == b.text(); }
  friend std::strong_ordering operator<=>(const Derived& a, const Derived& b) {
    // std::char_traits<char> compares as unsigned char: byte order.
    return a.text() <=> b.text();
  }

  Validated(Key, std::string text) : text_(std::move(text)) {}

 private:
  std::string text_;
};

}  // namespace detail

// Any validated-string type of the contract.
template <class T>
concept ValidatedString = std::derived_from<T, detail::ValidatedTag> &&
    requires(std::string_view s) {
  { T::try_from(s) } -> std::same_as<std::expected<T, error::ConversionError>>;
};

}  // namespace quillow_server::contract

// Validated strings serve as keys of hashed containers (seen times by session id, ...).
template <quillow_server::contract::ValidatedString T>
struct std::hash<T> {
  std::size_t operator()(const T& value) const noexcept {
    return std::hash<std::string>{}(value.text());
  }
};
