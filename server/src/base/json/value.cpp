/*
 * Keeps an object's members in a vector in the order they were added. From kIndexFrom members on,
 * it also keeps a hash index whose keys are string_views into those same member names. So the
 * index has to be rebuilt whenever the names move or change position: on copy, on a reallocating
 * insert and on erase. repeated_ runs alongside members_ by position and grows lazily. The Value
 * conversions give a number as another numeric type only when it fits.
 */
#include "json/value.hpp"

#include <limits>
#include <vector>

namespace quillow_server::json {

// The other object's index holds views of the other object's strings, so it cannot be copied. A
// new index is built over this object's own names instead.
Object::Object(const Object& other) : members_(other.members_), repeated_(other.repeated_) {
  if (other.index_) rebuild_index();
}

Object& Object::operator=(const Object& other) {
  if (this != &other) {
    members_ = other.members_;
    repeated_ = other.repeated_;
    // The old index is dropped first, so no key is left viewing a replaced name.
    index_.reset();
    if (other.index_) rebuild_index();
  }
  return *this;
}

Object::~Object() = default;

void Object::rebuild_index() {
  // Shrinking below 16 members, as erase can do, drops the index and goes back to the linear
  // search.
  if (members_.size() < kIndexFrom) {
    index_.reset();
    return;
  }
  index_ = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
  index_->reserve(members_.size() * 2);
  for (std::size_t i = 0; i < members_.size(); ++i)
    index_->emplace(members_[i].first, i);
}

Value& Object::insert_or_assign(std::string name, Value value) {
  if (Value* existing = find(name)) {
    *existing = std::move(value);
    return *existing;
  }
  // This is taken before emplace_back. A full vector reallocates and moves every name, and a short
  // name's characters move with the string, which leaves the index keys pointing at the old
  // storage.
  const bool reallocates = members_.size() == members_.capacity();
  members_.emplace_back(std::move(name), std::move(value));
  if (index_ && !reallocates) {
    index_->emplace(members_.back().first, members_.size() - 1);
  } else if (members_.size() >= kIndexFrom) {
    // The names moved (or the index starts now): the keys must point at the new strings.
    rebuild_index();
  }
  return members_.back().second;
}

Value& Object::insert_read(std::string name, Value value) {
  if (const std::size_t index = find_index(name); index != kNotFound) {
    // The flags vector grows only up to the repeated position, so all members after it count as
    // not repeated.
    if (repeated_.size() <= index) repeated_.resize(index + 1);
    repeated_[index] = true;
    // The value is replaced in place, so the member keeps its first position and the index stays
    // valid.
    members_[index].second = std::move(value);
    return members_[index].second;
  }
  return insert_or_assign(std::move(name), std::move(value));
}

bool Object::was_repeated(std::size_t index) const {
  return index < repeated_.size() && repeated_[index];
}

Value* Object::find(std::string_view name) {
  return const_cast<Value*>(static_cast<const Object*>(this)->find(name));
}

const Value* Object::find(std::string_view name) const {
  const std::size_t index = find_index(name);
  return index == kNotFound ? nullptr : &members_[index].second;
}

std::size_t Object::find_index(std::string_view name) const {
  if (index_) {
    auto it = index_->find(name);
    return it == index_->end() ? kNotFound : it->second;
  }
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].first == name) return i;
  }
  return kNotFound;
}

bool Object::erase(std::string_view name) {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (it->first == name) {
      const auto index = static_cast<std::size_t>(it - members_.begin());
      // Erasing shifts every later member down by one, which makes the stored positions stale.
      // This is why the repeated flags are shifted as well and the index is rebuilt.
      members_.erase(it);
      if (index < repeated_.size())
        repeated_.erase(repeated_.begin() + static_cast<std::ptrdiff_t>(index));
      rebuild_index();
      return true;
    }
  }
  return false;
}

bool operator==(const Object& a, const Object& b) {
  // Only names, values and their order are compared. The repeated flags and the index play no
  // part.
  return a.members_ == b.members_;
}

std::optional<std::int64_t> Value::as_i64() const {
  if (auto* i = std::get_if<std::int64_t>(&data_)) return *i;
  if (auto* u = std::get_if<std::uint64_t>(&data_)) {
    // An unsigned value above INT64_MAX, such as 2^63, gives nullopt.
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(*u);
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Value::as_u64() const {
  if (auto* u = std::get_if<std::uint64_t>(&data_)) return *u;
  if (auto* i = std::get_if<std::int64_t>(&data_)) {
    // A negative value gives nullopt.
    if (*i >= 0) return static_cast<std::uint64_t>(*i);
  }
  return std::nullopt;
}

std::optional<double> Value::as_f64() const {
  if (auto* d = std::get_if<double>(&data_)) return *d;
  // Integers above 2^53 can round in the conversion to double.
  if (auto* i = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*i);
  if (auto* u = std::get_if<std::uint64_t>(&data_)) return static_cast<double>(*u);
  return std::nullopt;
}

}  // namespace quillow_server::json
