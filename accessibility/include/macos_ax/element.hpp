#pragma once

// macos_ax: the system's own small library over an accessibility interface
// of the operating system (on macOS, AXUIElement and its Core Foundation
// values).
//
// The one rule of the whole library: a read never fails. An attribute the
// element does not have, an error of the interface, or a value of another type
// than the one asked for all give the empty result (no value, or an empty
// list). Its callers poll the user interface of another application; to them
// an empty result means "not there at this moment, look again".
//
// The library is cut in two: `Element`, the handle every caller uses, and the
// backend interfaces `ElementRef` (one reference to one element) and
// `Accessibility` (the process-wide questions). A backend for the real macOS
// interface and the in-memory one of memory_world.hpp implement the same two
// interfaces, so callers never change when the backend does.
//
// The library keeps no state of its own and takes no lock; handles may be made,
// copied and dropped on any thread. Whether a backend tolerates two threads
// driving it at once is the backend's business; the automation that uses it
// drives one operation at a time.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace macos_ax {

class ElementRef;

// One owned handle on one accessibility element of another application.
// Copies share the same reference; the reference is released with the last
// copy. Two handles are equal when the backend says the two references name
// the same user-interface object, which is how separately fetched elements
// are compared.
class Element {
 public:
  // Takes over `ref`. REQUIRES: ref is not null.
  explicit Element(std::shared_ptr<const ElementRef> ref);

  // The attribute's text when its value is a string; none otherwise.
  std::optional<std::string> string(std::string_view attribute) const;
  // The text of the attribute's URL, as the URL holds it, when its value is a
  // URL; none otherwise (a URL is not a string: string() gives none for it).
  std::optional<std::string> url(std::string_view attribute) const;
  // The attribute's element when its value is an element; none otherwise.
  std::optional<Element> element(std::string_view attribute) const;
  // Every element of the attribute's list, in order, skipping items of any
  // other type; empty when the value is not a list.
  std::vector<Element> elements(std::string_view attribute) const;

  // Performs the named action ("AXPress"); true only when it was performed.
  bool perform(std::string_view action) const;
  // Sets a boolean attribute ("AXFocused"); true only when it was set.
  bool set_bool(std::string_view attribute, bool value) const;

  friend bool operator==(const Element& a, const Element& b);

  // The backend's reference, for backends that need to look inside.
  const ElementRef& ref() const { return *ref_; }

 private:
  std::shared_ptr<const ElementRef> ref_;
};

// An attribute value as the interface hands it out: a string, a URL, an
// element, a list of values, a boolean or a number.
struct Url {
  std::string text;
};
struct Value;
using List = std::vector<Value>;
struct Value {
  std::variant<std::string, Url, Element, List, bool, double> data;
};

// Backend interface: one reference to one element. Implementations must
// answer every call without throwing for any attribute or action name.
class ElementRef {
 public:
  virtual ~ElementRef() = default;

  // A copy of the attribute's value; none for an attribute the element does
  // not have and for any error of the interface.
  virtual std::optional<Value> copy_attribute(std::string_view attribute) const = 0;
  // true only when the interface reports success.
  virtual bool set_bool(std::string_view attribute, bool value) const = 0;
  // true only when the interface reports success.
  virtual bool perform(std::string_view action) const = 0;
  // Whether `other` names the same user-interface object.
  virtual bool same_as(const ElementRef& other) const = 0;
};

// Backend interface: the two questions asked of the system itself.
class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // true when this process may use the accessibility interface. With
  // `prompt`, the system may show its own request for the permission; the
  // call still answers at once with the current state.
  virtual bool is_trusted(bool prompt) = 0;

  // The application element of the process `pid`. Always a handle, also for a
  // process id with no application behind it; reads on such a handle give
  // empty results.
  virtual Element application(pid_t pid) = 0;
};

}  // namespace macos_ax
