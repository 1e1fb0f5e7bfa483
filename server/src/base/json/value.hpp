#pragma once

// A JSON value held in memory, as read from text or built to be written.
//
// Numbers keep their kind: a number written without fraction and exponent
// that fits 64 bits is an integer (unsigned when not negative, signed when
// negative) and is written back digit for digit; every other number is a
// 64-bit float, written by the float rules of writer.hpp. Objects keep their
// members in the order they were added; adding a name again keeps its first
// place and takes the new value. Lookups by name stay O(1) on large objects.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace quillow_server::json {

class Value;

using Array = std::vector<Value>;

class Object {
 public:
  using Member = std::pair<std::string, Value>;
  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;

  Object() = default;
  Object(const Object& other);
  Object(Object&&) noexcept = default;
  Object& operator=(const Object& other);
  Object& operator=(Object&&) noexcept = default;
  ~Object();

  // Adds `name` at the end, or gives an existing member the new value in its
  // first place. Returns the member's value.
  Value& insert_or_assign(std::string name, Value value);

  // Adds a member as read from text: like insert_or_assign, and a name given
  // again is also remembered as repeated, so that a record read later from
  // this value can refuse it ("duplicate field") as it would from the text.
  Value& insert_read(std::string name, Value value);

  // True when the member at `index` was given more than once in the text it
  // was read from (see insert_read).
  bool was_repeated(std::size_t index) const;

  // The member's value, or nullptr.
  Value* find(std::string_view name);
  const Value* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }

  // Removes the member if present; the others keep their order. O(n).
  bool erase(std::string_view name);

  std::size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  iterator begin() { return members_.begin(); }
  iterator end() { return members_.end(); }
  const_iterator begin() const { return members_.begin(); }
  const_iterator end() const { return members_.end(); }
  const Member& operator[](std::size_t i) const { return members_[i]; }
  Member& operator[](std::size_t i) { return members_[i]; }

  friend bool operator==(const Object& a, const Object& b);

 private:
  // Small objects are searched linearly; past this size a hash index is kept.
  static constexpr std::size_t kIndexFrom = 16;
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
  void rebuild_index();
  std::size_t find_index(std::string_view name) const;

  std::vector<Member> members_;
  std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> index_;
  // Which members were given more than once in the text, by position: empty
  // until the first repeat (ordinary objects pay one empty vector), then a
  // flag per member up to the last repeated one, so telling a repeat costs
  // the same however many there are.
  std::vector<bool> repeated_;
};

class Value {
 public:
  enum class Kind { null, boolean, integer, unsigned_integer, floating, string, array, object };

  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(int v) : data_(static_cast<std::int64_t>(v)) {}
  Value(std::int64_t v) : data_(v) {}
  Value(std::uint64_t v) : data_(v) {}
  Value(double v) : data_(v) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  // Either integer kind.
  bool is_integer() const { return kind() == Kind::integer || kind() == Kind::unsigned_integer; }
  bool is_float() const { return kind() == Kind::floating; }
  bool is_number() const { return is_integer() || is_float(); }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }

  // Access to the held alternative; calling the wrong one is a programming error
  // (std::bad_variant_access).
  bool as_bool() const { return std::get<bool>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }
  double as_float() const { return std::get<double>(data_); }

  // The number as a signed 64-bit integer when it is an integer in that range.
  std::optional<std::int64_t> as_i64() const;
  // The number as an unsigned 64-bit integer when it is an integer in that range.
  std::optional<std::uint64_t> as_u64() const;
  // Any number as a double (integers converted).
  std::optional<double> as_f64() const;

  // A member of an object value, or nullptr (also when this is not an object).
  const Value* find(std::string_view name) const {
    return is_object() ? as_object().find(name) : nullptr;
  }

  friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

 private:
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array,
               Object>
      data_;
};

}  // namespace quillow_server::json
