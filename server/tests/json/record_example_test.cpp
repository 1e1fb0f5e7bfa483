// The usage example at the top of record.hpp, kept compiling and true.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.hpp"

namespace quillow_server {
namespace {

// Nested record of Item, with one required string.
struct Link {
  std::string url;
};
struct Item {
  std::string name;
  std::vector<std::string> tags;
  Link link;
};

// Field order in the shape gives the index the callback receives; here 0 is `url`.
inline constexpr json::Field kLinkFields[] = {{"url", json::Presence::required}};
inline constexpr json::RecordShape kLink{.name = "Link", .fields = kLinkFields};

// Written once over Source so the same reader serves TextSource and ValueSource. store puts a
// successful read into the field or returns its error.
template <class Source>
std::expected<Link, json::Error> read_link(Source& src) {
  Link out;
  auto done = src.read_record(
      kLink, [&](auto& s, std::size_t) { return json::store(s.read_string(), out.url); });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

// The indexes are 0 link, 1 name and 2 tags. This is also the element order of the array form used
// below, `[{"url":"u"},"n"]`, where the optional list is left off.
inline constexpr json::Field kItemFields[] = {{"link", json::Presence::required},
                                              {"name", json::Presence::required},
                                              {"tags", json::Presence::optional_list}};
inline constexpr json::RecordShape kItem{.name = "Item", .fields = kItemFields, .array_form = true};

template <class Source>
std::expected<Item, json::Error> read_item(Source& src) {
  Item out;
  auto done = src.read_record(kItem, [&](auto& s, std::size_t field) -> json::Status {
    switch (field) {
      case 0:
        return json::store(read_link(s), out.link);
      case 1:
        return json::store(s.read_string(), out.name);
      default:
        // The default case is index 2. append adds each element string to tags or returns its
        // error.
        return s.read_list(
            [&](auto& e, std::size_t) { return json::append(e.read_string(), out.tags); });
    }
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

TEST(RecordExample, BothSourcesReadTheSameItem) {
  const std::string body = R"({"tags":["a","b"],"name":"n","link":{"url":"u"}})";
  // The text gives the members in a different order from the shape; the object form matches them
  // by name.
  auto item = json::read_document(body, [](json::TextSource& s) { return read_item(s); });
  ASSERT_TRUE(item.has_value()) << item.error().text();
  EXPECT_EQ(item->tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(item->link.url, "u");

  const json::Value value = *json::parse(R"([{"url":"u"},"n"])");
  json::ValueSource vs(value);
  auto item2 = read_item(vs);
  ASSERT_TRUE(item2.has_value()) << item2.error().text();
  EXPECT_EQ(item2->name, "n");
  EXPECT_TRUE(item2->tags.empty());

  // A fault in the nested record carries its member path, `link.url`, in front of the text.
  auto bad = json::read_document(R"({"link":{"url":1},"name":"n"})",
                                 [](json::TextSource& s) { return read_item(s); });
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text_with_path(),
            "link.url: invalid type: integer `1`, expected a string at line 1 column 16");
}

}  // namespace
}  // namespace quillow_server
