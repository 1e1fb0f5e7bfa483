/*
 * Checks the texts that json describe builds for error messages. It covers how a found value is
 * named, how a list of expected names is joined, and the wording of each error. Some helpers are
 * meant to be nested: invalid_length takes the text of struct_array_text or elements_in_sequence.
 */
#include "json/describe.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillow_server::json {
namespace {

TEST(Describe, FoundValues) {
  struct Case {
    Value value;
    const char* text;
  };
  const Case cases[] = {
      {Value(), "null"},
      {Value(true), "boolean `true`"},
      {Value(false), "boolean `false`"},
      {Value(std::uint64_t{5}), "integer `5`"},
      {Value(std::int64_t{-5}), "integer `-5`"},
      {Value(1.5), "floating point `1.5`"},
      {Value(1.0), "floating point `1.0`"},
      {Value("x"), "string \"x\""},
      {Value("a\"b\\c\nd\x01"), "string \"a\\\"b\\\\c\\nd\\u{1}\""},
      {Value(Array{Value(1)}), "sequence"},
      {Value(Object{}), "map"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe(c.value), c.text);
}

// No names gives an empty text, and one name is simply backticked. Two are joined by "or", while
// three or more are comma separated after "one of".
TEST(Describe, NameLists) {
  EXPECT_EQ(name_list({}), "");
  EXPECT_EQ(name_list({"a"}), "`a`");
  EXPECT_EQ(name_list({"label", "url"}), "`label` or `url`");
  EXPECT_EQ(name_list({"running", "waiting", "idle"}), "one of `running`, `waiting`, `idle`");
}

// An empty expected list changes the wording to "there are no fields" or "there are no variants".
// Counts of one take the singular "element".
TEST(Describe, ErrorTexts) {
  const std::vector<std::string_view> link = {"label", "url"};
  const std::vector<std::string_view> none;
  EXPECT_EQ(unknown_field("title", link), "unknown field `title`, expected `label` or `url`");
  EXPECT_EQ(unknown_field("x", none), "unknown field `x`, there are no fields");
  EXPECT_EQ(unknown_variant("Split", std::vector<std::string_view>{"split", "tabset"}),
            "unknown variant `Split`, expected `split` or `tabset`");
  EXPECT_EQ(unknown_variant("x", none), "unknown variant `x`, there are no variants");
  EXPECT_EQ(missing_field("savedBy"), "missing field `savedBy`");
  EXPECT_EQ(duplicate_field("v"), "duplicate field `v`");
  EXPECT_EQ(invalid_type("null", "a sequence"), "invalid type: null, expected a sequence");
  EXPECT_EQ(invalid_value("map", "map with a single key"),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(invalid_length(1, struct_array_text("TicketLink", 2)),
            "invalid length 1, expected struct TicketLink with 2 elements");
  EXPECT_EQ(struct_array_text("LayoutSeed", 1), "struct LayoutSeed with 1 element");
  EXPECT_EQ(invalid_length(3, elements_in_sequence(2)),
            "invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ(elements_in_sequence(1), "1 element in sequence");
}

}  // namespace
}  // namespace quillow_server::json
