/*
 * Implements Element by forwarding to the ElementRef that all copies share. Each read fetches the
 * whole attribute value once and keeps it only when its variant holds the type asked for. A
 * missing attribute, a backend failure and a value of the wrong type therefore all end in the same
 * empty result. Actions and boolean sets pass the backend's answer through unchanged.
 */
#include "macos_ax/element.hpp"

#include <utility>

namespace macos_ax {

Element::Element(std::shared_ptr<const ElementRef> ref) : ref_(std::move(ref)) {}

namespace {

// The value when the attribute holds one of type T; none for every failure.
template <class T>
std::optional<T> typed(const ElementRef& ref, std::string_view attribute) {
  std::optional<Value> value = ref.copy_attribute(attribute);
  if (!value) return std::nullopt;
  // The copied value belongs to this call alone, so the held alternative is moved out rather than
  // copied.
  if (T* held = std::get_if<T>(&value->data)) return std::move(*held);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Element::string(std::string_view attribute) const {
  return typed<std::string>(*ref_, attribute);
}

std::optional<std::string> Element::url(std::string_view attribute) const {
  std::optional<Url> url = typed<Url>(*ref_, attribute);
  if (!url) return std::nullopt;
  return std::move(url->text);
}

std::optional<Element> Element::element(std::string_view attribute) const {
  return typed<Element>(*ref_, attribute);
}

std::vector<Element> Element::elements(std::string_view attribute) const {
  std::vector<Element> found;
  std::optional<List> list = typed<List>(*ref_, attribute);
  if (!list) return found;
  for (Value& item : *list) {
    // Strings, URLs, numbers, booleans and nested lists inside the list are dropped; only element
    // items are kept.
    if (Element* element = std::get_if<Element>(&item.data)) found.push_back(std::move(*element));
  }
  return found;
}

bool Element::perform(std::string_view action) const {
  return ref_->perform(action);
}

bool Element::set_bool(std::string_view attribute, bool value) const {
  return ref_->set_bool(attribute, value);
}

bool operator==(const Element& a, const Element& b) {
  // Comparing the pointers settles copies of one handle without asking the backend; otherwise
  // same_as decides.
  return a.ref_ == b.ref_ || a.ref_->same_as(*b.ref_);
}

}  // namespace macos_ax
