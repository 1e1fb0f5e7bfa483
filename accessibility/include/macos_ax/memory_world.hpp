#pragma once

// An accessibility world held in memory: the backend of macos_ax where the
// operating system offers no accessibility interface to drive another
// application (Linux), and the stage on which tests script the other
// application.
//
// A world has application nodes keyed by process id, a trusted flag, and
// nodes with:
//  - attributes: string, URL, element, list (of elements and other values),
//    boolean, number;
//  - a tree: "AXParent" and "AXChildren" are not stored but read from the
//    node's place in the tree, so the two always agree;
//  - settable boolean attributes ("AXFocused", "AXManualAccessibility"), each
//    with the callback that decides what setting it does;
//  - actions ("AXPress"), each a callback.
// Every set_bool and perform made through an Element is recorded.
//
// Thread safety: one recursive lock per world guards every node; each read,
// write, set and action through an Element and each change through a Node
// holds it, and callbacks run under it (they may change the world further).
// Callbacks must not wait for another thread that uses the same world.

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "macos_ax/element.hpp"

namespace macos_ax::memory {

class Node;
struct Shared;

// One item of a stored list: an element (held weakly: a node that is gone is
// skipped when read), a string or a number.
using Item = std::variant<std::shared_ptr<Node>, std::string, double>;

class Node : public std::enable_shared_from_this<Node> {
 public:
  explicit Node(std::shared_ptr<Shared> shared);

  // Attributes. Each put replaces what the name held. "AXParent" and
  // "AXChildren" are the tree's own: putting them is ignored.
  void put_string(std::string name, std::string value);
  void put_url(std::string name, std::string text);
  void put_bool(std::string name, bool value);
  void put_number(std::string name, double value);
  // Held weakly: a node that is gone reads as absent.
  void put_element(std::string name, const std::shared_ptr<Node>& node);
  void put_list(std::string name, std::vector<Item> items);
  void remove(std::string_view name);
  // The stored string, for the script's own checks; none when absent or not
  // a string.
  std::optional<std::string> string_of(std::string_view name) const;

  // A settable boolean attribute: set_bool on it calls `on_set` with the
  // value and answers its result. Without one, set_bool answers false.
  void settable(std::string name, std::function<bool(bool)> on_set);
  // An action: perform calls `run` and answers its result. Unknown actions
  // answer false.
  void action(std::string name, std::function<bool()> run);

  // The tree. Appending or inserting a node that has a parent moves it.
  void append(const std::shared_ptr<Node>& child);
  void insert(std::size_t index, const std::shared_ptr<Node>& child);
  void remove_child(const std::shared_ptr<Node>& child);
  void clear_children();
  std::vector<std::shared_ptr<Node>> children() const;
  std::shared_ptr<Node> parent() const;

  // What an Element reads and does; see ElementRef.
  std::optional<Value> read(std::string_view name) const;
  bool set(std::string_view name, bool value);
  bool run(std::string_view action);

 private:
  using StoredItem = std::variant<std::weak_ptr<Node>, std::string, double>;
  using Stored =
      std::variant<std::string, Url, std::weak_ptr<Node>, std::vector<StoredItem>, bool, double>;
  void put(std::string name, Stored value);
  void detach_locked();

  std::shared_ptr<Shared> shared_;
  std::map<std::string, Stored, std::less<>> attributes_;
  std::map<std::string, std::function<bool(bool)>, std::less<>> settable_;
  std::map<std::string, std::function<bool()>, std::less<>> actions_;
  std::vector<std::shared_ptr<Node>> children_;
  std::weak_ptr<Node> parent_;
};

// One recorded set_bool or perform made through an Element.
struct Call {
  std::weak_ptr<Node> node;
  std::string name;           // the attribute or action
  std::optional<bool> value;  // set_bool's value; none for an action
  bool answered = false;      // what the call returned
};

class World final : public Accessibility {
 public:
  World();

  // Accessibility. is_trusted answers the trusted flag and counts prompts.
  bool is_trusted(bool prompt) override;
  Element application(pid_t pid) override;

  void set_trusted(bool trusted);
  int prompts() const;

  // A new node of this world, in no tree.
  std::shared_ptr<Node> make_node();
  // Registers a new application node for `pid` (replacing one that was there).
  std::shared_ptr<Node> add_application(pid_t pid);
  void remove_application(pid_t pid);
  std::shared_ptr<Node> application_node(pid_t pid) const;

  // A handle on `node`, as a caller would get it.
  Element element_of(const std::shared_ptr<Node>& node) const;
  // The node behind a handle of this world; none for another backend's handle.
  static std::shared_ptr<Node> node_of(const Element& element);

  // Every set_bool and perform so far, oldest first.
  std::vector<Call> calls() const;

  // Holds the world's lock, for a script that changes several nodes at once.
  std::unique_lock<std::recursive_mutex> hold() const;

 private:
  // Nodes point at the shared lock, never the other way: no cycle keeps a
  // world alive.
  std::shared_ptr<Shared> shared_;
  std::map<pid_t, std::shared_ptr<Node>> applications_;
};

}  // namespace macos_ax::memory
