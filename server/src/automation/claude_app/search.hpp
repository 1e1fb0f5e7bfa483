#pragma once

// The one walk every search over Claude Desktop's interface uses: depth-first
// in document order, the element itself first, then each of its
// "AXChildren" in order.

#include <cstddef>
#include <optional>

#include "macos_ax/element.hpp"

namespace quillow_server::claude_app {

// The first element at or below `element` that passes `test`; none when none
// does.
template <class Test>
std::optional<macos_ax::Element> find_first(const macos_ax::Element& element, const Test& test) {
  if (test(element)) return element;
  for (const macos_ax::Element& child : element.elements("AXChildren")) {
    if (auto found = find_first(child, test)) return found;
  }
  return std::nullopt;
}

// How many elements of the subtree, `element` included, pass `test`.
template <class Test>
std::size_t count_matching(const macos_ax::Element& element, const Test& test) {
  std::size_t count = test(element) ? 1 : 0;
  for (const macos_ax::Element& child : element.elements("AXChildren")) {
    count += count_matching(child, test);
  }
  return count;
}

// Whether the element's attribute is present and equals `value`.
inline bool has(const macos_ax::Element& element, std::string_view attribute,
                std::string_view value) {
  std::optional<std::string> text = element.string(attribute);
  return text && *text == value;
}

}  // namespace quillow_server::claude_app
