/*
 * Implements the in-memory backend: nodes hold attributes, callbacks and a tree, and World
 * registers application nodes and hands out Element handles on them. Each handle wraps a NodeRef
 * that owns its node, while stored attributes, list items and parent links hold nodes weakly, so a
 * node lives only while the script or some handle keeps it. All nodes of one world share one
 * Shared record, whose recursive mutex lets nested calls such as append into insert, or set_bool
 * into set, lock again on the same thread.
 */
#include "macos_ax/memory_world.hpp"

#include <algorithm>
#include <utility>

namespace macos_ax::memory {

// Holds the lock, the trusted flag, the prompt count and the call log for a world and all its
// nodes. Nodes keep this record alive, so it can outlive the World.
struct Shared {
  mutable std::recursive_mutex mutex;
  bool trusted = false;
  int prompts = 0;
  std::vector<Call> calls;
};

namespace {

constexpr std::string_view parent_attribute = "AXParent";
constexpr std::string_view children_attribute = "AXChildren";

bool is_tree_attribute(std::string_view name) {
  return name == parent_attribute || name == children_attribute;
}

// A handle's reference into the world: one node, kept alive by the handle.
class NodeRef final : public ElementRef {
 public:
  explicit NodeRef(std::shared_ptr<Node> node, std::shared_ptr<Shared> shared)
      : node_(std::move(node)), shared_(std::move(shared)) {}

  // Takes no lock here, because Node::read takes the world's lock itself.
  std::optional<Value> copy_attribute(std::string_view attribute) const override {
    return node_->read(attribute);
  }

  bool set_bool(std::string_view attribute, bool value) const override {
    // The lock spans both the callback and the log append, so the log's order is the order in
    // which calls ran.
    std::lock_guard hold(shared_->mutex);
    const bool answered = node_->set(attribute, value);
    // Every call is logged, including those that answer false because nothing is settable under
    // that name.
    shared_->calls.push_back(Call{node_, std::string(attribute), value, answered});
    return answered;
  }

  bool perform(std::string_view action) const override {
    std::lock_guard hold(shared_->mutex);
    const bool answered = node_->run(action);
    shared_->calls.push_back(Call{node_, std::string(action), std::nullopt, answered});
    return answered;
  }

  bool same_as(const ElementRef& other) const override {
    // A reference from another backend never matches. Within this backend, equality is identity of
    // the Node, not of the NodeRef.
    const auto* mine = dynamic_cast<const NodeRef*>(&other);
    return mine != nullptr && mine->node_ == node_;
  }

  const std::shared_ptr<Node>& node() const { return node_; }

 private:
  std::shared_ptr<Node> node_;
  std::shared_ptr<Shared> shared_;
};

// Each call makes a new NodeRef, so two handles on one node compare equal only through same_as.
Element handle(const std::shared_ptr<Node>& node, const std::shared_ptr<Shared>& shared) {
  return Element(std::make_shared<NodeRef>(node, shared));
}

}  // namespace

Node::Node(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

void Node::put(std::string name, Stored value) {
  // The tree's names are refused before locking, since read answers them from parent_ and
  // children_.
  if (is_tree_attribute(name)) return;
  std::lock_guard hold(shared_->mutex);
  attributes_.insert_or_assign(std::move(name), std::move(value));
}

void Node::put_string(std::string name, std::string value) {
  put(std::move(name), std::move(value));
}
void Node::put_url(std::string name, std::string text) {
  put(std::move(name), Url{std::move(text)});
}
void Node::put_bool(std::string name, bool value) {
  put(std::move(name), value);
}
void Node::put_number(std::string name, double value) {
  put(std::move(name), value);
}
void Node::put_element(std::string name, const std::shared_ptr<Node>& node) {
  put(std::move(name), std::weak_ptr<Node>(node));
}
void Node::put_list(std::string name, std::vector<Item> items) {
  // Element items become weak pointers, so a stored list never keeps a node alive.
  std::vector<StoredItem> stored;
  for (Item& item : items) {
    if (auto* node = std::get_if<std::shared_ptr<Node>>(&item)) {
      stored.emplace_back(std::weak_ptr<Node>(*node));
    } else if (auto* text = std::get_if<std::string>(&item)) {
      stored.emplace_back(std::move(*text));
    } else {
      stored.emplace_back(std::get<double>(item));
    }
  }
  put(std::move(name), std::move(stored));
}

void Node::remove(std::string_view name) {
  std::lock_guard hold(shared_->mutex);
  if (auto at = attributes_.find(name); at != attributes_.end()) attributes_.erase(at);
}

std::optional<std::string> Node::string_of(std::string_view name) const {
  std::lock_guard hold(shared_->mutex);
  auto at = attributes_.find(name);
  if (at == attributes_.end()) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&at->second)) return *text;
  return std::nullopt;
}

void Node::settable(std::string name, std::function<bool(bool)> on_set) {
  std::lock_guard hold(shared_->mutex);
  settable_.insert_or_assign(std::move(name), std::move(on_set));
}

void Node::action(std::string name, std::function<bool()> run) {
  std::lock_guard hold(shared_->mutex);
  actions_.insert_or_assign(std::move(name), std::move(run));
}

// The caller must hold the lock. shared_from_this needs the node to be owned by a shared_ptr, as
// make_node gives it.
void Node::detach_locked() {
  if (std::shared_ptr<Node> old = parent_.lock()) {
    auto& siblings = old->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), shared_from_this()),
                   siblings.end());
  }
  parent_.reset();
}

void Node::append(const std::shared_ptr<Node>& child) {
  std::lock_guard hold(shared_->mutex);
  // The index is taken before insert detaches the child. Appending a child that is already here
  // therefore moves it to the end: [a, b] with append(a) detaches to [b], the index 2 clamps to 1,
  // and the result is [b, a].
  insert(children_.size(), child);
}

void Node::insert(std::size_t index, const std::shared_ptr<Node>& child) {
  std::lock_guard hold(shared_->mutex);
  child->detach_locked();
  index = std::min(index, children_.size());
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), child);
  child->parent_ = shared_from_this();
}

void Node::remove_child(const std::shared_ptr<Node>& child) {
  std::lock_guard hold(shared_->mutex);
  // A child whose parent is another node, or none, is left alone.
  if (child->parent_.lock().get() == this) child->detach_locked();
}

void Node::clear_children() {
  std::lock_guard hold(shared_->mutex);
  // Each child's link is cleared first, so no child still reports this node as its parent.
  for (const auto& child : children_)
    child->parent_.reset();
  children_.clear();
}

std::vector<std::shared_ptr<Node>> Node::children() const {
  std::lock_guard hold(shared_->mutex);
  return children_;
}

std::shared_ptr<Node> Node::parent() const {
  std::lock_guard hold(shared_->mutex);
  return parent_.lock();
}

std::optional<Value> Node::read(std::string_view name) const {
  std::lock_guard hold(shared_->mutex);
  // Answers none for a node with no live parent, such as an application node.
  if (name == parent_attribute) {
    std::shared_ptr<Node> up = parent_.lock();
    if (!up) return std::nullopt;
    return Value{handle(up, shared_)};
  }
  // Always answers a list, empty for a leaf and never none, with a fresh handle for each child.
  if (name == children_attribute) {
    List list;
    for (const auto& child : children_)
      list.push_back(Value{handle(child, shared_)});
    return Value{std::move(list)};
  }
  auto at = attributes_.find(name);
  if (at == attributes_.end()) return std::nullopt;
  struct Reader {
    const std::shared_ptr<Shared>& shared;
    std::optional<Value> operator()(const std::string& s) const { return Value{s}; }
    std::optional<Value> operator()(const Url& u) const { return Value{u}; }
    std::optional<Value> operator()(bool b) const { return Value{b}; }
    std::optional<Value> operator()(double d) const { return Value{d}; }
    std::optional<Value> operator()(const std::weak_ptr<Node>& weak) const {
      std::shared_ptr<Node> node = weak.lock();
      // A stored element whose node is gone reads as a missing attribute.
      if (!node) return std::nullopt;
      return Value{handle(node, shared)};
    }
    std::optional<Value> operator()(const std::vector<StoredItem>& items) const {
      List list;
      for (const StoredItem& item : items) {
        if (const auto* weak = std::get_if<std::weak_ptr<Node>>(&item)) {
          // Gone nodes are skipped, so the list shrinks instead of holding gaps.
          if (std::shared_ptr<Node> node = weak->lock())
            list.push_back(Value{handle(node, shared)});
        } else if (const auto* text = std::get_if<std::string>(&item)) {
          list.push_back(Value{*text});
        } else {
          list.push_back(Value{std::get<double>(item)});
        }
      }
      return Value{std::move(list)};
    }
  };
  return std::visit(Reader{shared_}, at->second);
}

bool Node::set(std::string_view name, bool value) {
  std::lock_guard hold(shared_->mutex);
  auto at = settable_.find(name);
  if (at == settable_.end()) return false;
  std::function<bool(bool)> on_set = at->second;  // a copy: the callback may replace itself
  return on_set(value);
}

bool Node::run(std::string_view action) {
  std::lock_guard hold(shared_->mutex);
  auto at = actions_.find(action);
  if (at == actions_.end()) return false;
  std::function<bool()> callback = at->second;
  return callback();
}

World::World() : shared_(std::make_shared<Shared>()) {}

bool World::is_trusted(bool prompt) {
  std::lock_guard hold(shared_->mutex);
  // Prompts are counted whether or not the world is trusted.
  if (prompt) ++shared_->prompts;
  return shared_->trusted;
}

Element World::application(pid_t pid) {
  std::lock_guard hold(shared_->mutex);
  // An unknown pid gets a new, unregistered node on every call, so two such handles never compare
  // equal.
  auto at = applications_.find(pid);
  // A process without an application still gets a handle, one that reads empty.
  if (at == applications_.end()) return handle(make_node(), shared_);
  return handle(at->second, shared_);
}

void World::set_trusted(bool trusted) {
  std::lock_guard hold(shared_->mutex);
  shared_->trusted = trusted;
}

int World::prompts() const {
  std::lock_guard hold(shared_->mutex);
  return shared_->prompts;
}

std::shared_ptr<Node> World::make_node() {
  return std::make_shared<Node>(shared_);
}

std::shared_ptr<Node> World::add_application(pid_t pid) {
  std::lock_guard hold(shared_->mutex);
  std::shared_ptr<Node> node = make_node();
  // A replaced node leaves the map but lives on while handles or the script hold it.
  applications_.insert_or_assign(pid, node);
  return node;
}

void World::remove_application(pid_t pid) {
  std::lock_guard hold(shared_->mutex);
  // Handles already given out keep the removed node alive and readable.
  applications_.erase(pid);
}

std::shared_ptr<Node> World::application_node(pid_t pid) const {
  std::lock_guard hold(shared_->mutex);
  auto at = applications_.find(pid);
  return at == applications_.end() ? nullptr : at->second;
}

Element World::element_of(const std::shared_ptr<Node>& node) const {
  return handle(node, shared_);
}

std::shared_ptr<Node> World::node_of(const Element& element) {
  const auto* ref = dynamic_cast<const NodeRef*>(&element.ref());
  return ref == nullptr ? nullptr : ref->node();
}

std::vector<Call> World::calls() const {
  std::lock_guard hold(shared_->mutex);
  return shared_->calls;
}

std::unique_lock<std::recursive_mutex> World::hold() const {
  // The mutex is recursive, so the holder may still call node and world methods. Other threads
  // using the world wait until the lock is released.
  return std::unique_lock(shared_->mutex);
}

}  // namespace macos_ax::memory
