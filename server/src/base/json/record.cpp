/*
 * Reads declared records, lists, maps, enumerations and tagged unions from two kinds of input.
 * TextSource pulls tokens from a Reader and checks the shape as it goes; ValueSource walks a Value
 * already in memory, or a collected member list. Both record readers accept either an array form,
 * where members are taken by position, or an object form, where members are matched by name. In
 * object form a 64-bit mask records which declared fields were met, and first_missing checks it
 * once every member has been read. Each level that passes an error on adds its own path segment
 * through `with`, so an error carries the path down to the failing member.
 */
#include "json/record.hpp"

#include <cassert>
#include <string>
#include <vector>

namespace quillow_server::json {

namespace {

// Sentinel returned by the lookups below when nothing matches. A field index never reaches it,
// because a shape has at most 64 fields.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// A linear scan that returns the first match, so if a shape names a field twice, the later entry
// is never found. It costs one pass over the fields for each member read.
std::size_t field_index(const RecordShape& shape, std::string_view name) {
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (shape.fields[i].name == name) return i;
  }
  return kNone;
}

// Declaration-order names for the "unknown field" message. They are built only when a record
// rejects a member.
std::vector<std::string_view> field_names(const RecordShape& shape) {
  std::vector<std::string_view> names;
  names.reserve(shape.fields.size());
  for (const auto& f : shape.fields)
    names.push_back(f.name);
  return names;
}

// The index of the first variant word equal to `word`, or kNone.
std::size_t word_index(std::span<const std::string_view> words, std::string_view word) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == word) return i;
  }
  return kNone;
}

// Only nullable and optional members treat a null as "no value". For any other presence the null
// is handed to the field callback like any other value.
bool may_be_null(Presence p) {
  return p == Presence::nullable || p == Presence::optional;
}
// The presences whose absence counts as "missing field". Optional, optional_list and defaulted
// members may be left out.
bool must_be_given(Presence p) {
  return p == Presence::required || p == Presence::nullable;
}

// Takes the error by value so callers can move it in, adds one path segment and returns it ready
// to be returned as a failure.
std::unexpected<Error> with(Error e, PathSegment segment) {
  e.within(std::move(segment));
  return std::unexpected(std::move(e));
}

// The first required or nullable member not given, in declaration order.
std::size_t first_missing(const RecordShape& shape, std::uint64_t seen) {
  // Bit i of `seen` is set once field i has been met, which requires i < 64 (asserted by both
  // record readers). Example: fields {a required, b optional, c nullable} with seen = 0b001: b is
  // optional and is skipped, so the result is 2.
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if ((seen & (std::uint64_t{1} << i)) == 0 && must_be_given(shape.fields[i].presence)) return i;
  }
  return kNone;
}

}  // namespace

// Falls back to struct_text of the record name when the shape gives no text of its own.
std::string record_expecting(const RecordShape& shape) {
  if (!shape.expecting.empty()) return std::string(shape.expecting);
  return struct_text(shape.name);
}

// The element count in the default text is the number of declared fields, including any
// optional_list fields that may be left out.
std::string record_array_expecting(const RecordShape& shape) {
  if (!shape.array_expecting.empty()) return std::string(shape.array_expecting);
  return struct_array_text(shape.name, shape.fields.size());
}

// ===========================================================================
// Text source.

std::expected<std::string, Error> TextSource::read_string() {
  // The view returned by the reader is copied into an owned string before any further read can
  // disturb it.
  auto s = reader_.read_string(expect::string);
  if (!s) return std::unexpected(std::move(s.error()));
  return std::string(*s);
}

// A string that fails to parse becomes an error placed at the reader's position after that string.
std::expected<Uuid, Error> TextSource::read_uuid() {
  auto s = reader_.read_string(expect::uuid);
  if (!s) return std::unexpected(std::move(s.error()));
  auto u = Uuid::parse(*s);
  if (!u) return std::unexpected(reader_.error_here(u.error()));
  return *u;
}

// Consumes nothing unless the next byte is 'n'. If it is, read_null must then match the whole
// literal, or its error is returned.
std::expected<bool, Error> TextSource::take_null() {
  auto c = reader_.peek_byte();
  if (!c || *c != 'n') return false;
  if (auto ok = reader_.read_null(); !ok) return std::unexpected(std::move(ok.error()));
  return true;
}

// The Object's insert_or_assign gives a repeated name its first place and its last value. A fault
// inside a key carries an opaque segment, because its name cannot be known.
std::expected<Object, Error> TextSource::read_free_object() {
  if (auto ok = reader_.begin_object(expect::map); !ok) return std::unexpected(ok.error());
  Object out;
  for (;;) {
    auto key = reader_.next_key();
    if (!key) return with(std::move(key.error()), PathSegment::opaque());
    if (!*key) break;
    // The key is copied because the value read next may reuse the buffer the key view points into.
    std::string name(**key);
    if (auto ok = reader_.read_colon(); !ok) return with(ok.error(), PathSegment::member(name));
    auto v = reader_.read_value();
    if (!v) return with(std::move(v.error()), PathSegment::member(name));
    out.insert_or_assign(std::move(name), std::move(*v));
  }
  if (auto ok = reader_.end_object(); !ok) return std::unexpected(ok.error());
  return out;
}

// next_element returning false means the closing bracket was met. end_array then consumes it.
Status TextSource::list_impl(FunctionRef<Status(std::size_t)> each) {
  if (auto ok = reader_.begin_array(expect::sequence); !ok) return ok;
  for (std::size_t i = 0;; ++i) {
    auto more = reader_.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    // The element's index is added to the error path, so a fault inside element 2 reads as "[2]".
    if (auto ok = each(i); !ok) return with(std::move(ok.error()), PathSegment::at(i));
  }
  return reader_.end_array();
}

// Keys are handed on as copies in the order given. Repeats are not merged here; the callback sees
// each one.
Status TextSource::map_impl(FunctionRef<Status(std::string)> each) {
  if (auto ok = reader_.begin_object(expect::map); !ok) return ok;
  for (;;) {
    auto key = reader_.next_key();
    if (!key) return with(std::move(key.error()), PathSegment::opaque());
    if (!*key) break;
    std::string name(**key);
    if (auto ok = reader_.read_colon(); !ok) return with(ok.error(), PathSegment::member(name));
    if (auto ok = each(name); !ok) return with(std::move(ok.error()), PathSegment::member(name));
  }
  return reader_.end_object();
}

Status TextSource::record_impl(const RecordShape& shape, FunctionRef<Status(std::size_t)> field,
                               Object* unlisted) {
  // The `seen` mask below shifts by the field index, and a shift by 64 or more is undefined.
  assert(shape.fields.size() <= 64);
  // The first byte decides the form: '[' (when the shape allows it) or '{'. Running out of input
  // here is an end-of-file error.
  auto c = reader_.peek_byte();
  if (!c) return std::unexpected(reader_.error_at_peek(syntax::eof_value));
  // Without array_form, a '[' falls through to the invalid-type error below.
  if (*c == '[' && shape.array_form) {
    if (auto ok = reader_.begin_array(); !ok) return ok;
    // The number of positions accounted for so far. It is used only in the short-array message,
    // e.g. "invalid length 1, expected struct Item with 3 elements".
    std::size_t taken = 0;
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      const Presence presence = shape.fields[i].presence;
      auto more = reader_.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      // The array ended before this field. Only an optional_list field may be left out, and it
      // still counts towards `taken`.
      if (!*more) {
        if (presence == Presence::optional_list) {
          ++taken;
          continue;
        }
        // The length error is placed after the closing bracket.
        (void)reader_.end_array();
        return std::unexpected(
            reader_.error_here(invalid_length(taken, record_array_expecting(shape))));
      }
      // A null at a nullable or optional position is consumed and leaves the member without a
      // value; the callback is not called.
      if (may_be_null(presence)) {
        auto null = take_null();
        if (!null) return with(std::move(null.error()), PathSegment::at(i));
        if (*null) {
          ++taken;
          continue;
        }
      }
      if (auto ok = field(i); !ok) return with(std::move(ok.error()), PathSegment::at(i));
      ++taken;
    }
    // Elements beyond the members: "trailing characters" / "trailing comma".
    return reader_.end_array();
  }
  // Any other first byte, or '[' without array form, fails with the record's expectation text.
  if (*c != '{') return std::unexpected(reader_.invalid_type(record_expecting(shape)));
  if (auto ok = reader_.begin_object(); !ok) return ok;
  std::uint64_t seen = 0;
  for (;;) {
    auto key = reader_.next_key();
    if (!key) return with(std::move(key.error()), PathSegment::opaque());
    if (!*key) break;
    // An undeclared member is handled by the shape's Unlisted rule. A declared one is checked for
    // repeats, then read.
    const std::size_t i = field_index(shape, **key);
    if (i == kNone) {
      switch (shape.unlisted) {
        case Unlisted::reject: {
          std::string name(**key);
          auto names = field_names(shape);
          // The rejection is made at the key, before its colon or value is read.
          return with(reader_.error_here(unknown_field(name, names)), PathSegment::member(name));
        }
        case Unlisted::keep: {
          std::string name(**key);
          if (auto ok = reader_.read_colon(); !ok)
            return with(ok.error(), PathSegment::member(name));
          auto v = reader_.read_value();
          if (!v) return with(std::move(v.error()), PathSegment::member(name));
          // With a null `unlisted` the value is still read in full, then dropped.
          if (unlisted != nullptr) unlisted->insert_or_assign(std::move(name), std::move(*v));
          continue;
        }
        case Unlisted::ignore: {
          // Most members of a transcript line are skipped: the name is copied
          // only for an error. Neither the colon nor the skip decodes a
          // string, so the name (which may lie in the reader's decoding
          // buffer) stays valid until then.
          const std::string_view name = **key;
          if (auto ok = reader_.read_colon(); !ok)
            return with(ok.error(), PathSegment::member(std::string(name)));
          if (auto ok = reader_.skip_value(); !ok) {
            return with(ok.error(), PathSegment::member(std::string(name)));
          }
          continue;
        }
      }
    }
    const Field& f = shape.fields[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    // A repeat fails when its name is met, before its value is read. No member segment is added,
    // so the error stays on the record's path.
    if ((seen & bit) != 0) return std::unexpected(reader_.error_here(duplicate_field(f.name)));
    seen |= bit;
    if (auto ok = reader_.read_colon(); !ok) {
      return with(ok.error(), PathSegment::member(std::string(f.name)));
    }
    if (may_be_null(f.presence)) {
      auto null = take_null();
      if (!null) return with(std::move(null.error()), PathSegment::member(std::string(f.name)));
      // A null member still has its bit set, so it does not count as missing.
      if (*null) continue;
    }
    if (auto ok = field(i); !ok) {
      return with(std::move(ok.error()), PathSegment::member(std::string(f.name)));
    }
  }
  // The closing brace is consumed first, so a missing-field error is placed after the whole
  // object. It names the first missing member in declaration order, not in reading order.
  if (auto ok = reader_.end_object(); !ok) return ok;
  if (const std::size_t m = first_missing(shape, seen); m != kNone) {
    return std::unexpected(reader_.error_here(missing_field(shape.fields[m].name)));
  }
  return {};
}

// A bare string names a variant. An object must be exactly {"word": null}.
std::expected<std::size_t, Error> TextSource::read_enum(std::span<const std::string_view> words) {
  auto c = reader_.peek_byte();
  if (!c) return std::unexpected(reader_.error_at_peek(syntax::eof_value));
  if (*c == '"') {
    auto s = reader_.read_string();
    if (!s) return std::unexpected(std::move(s.error()));
    const std::size_t i = word_index(words, *s);
    if (i == kNone) return std::unexpected(reader_.error_here(unknown_variant(*s, words)));
    return i;
  }
  // Anything other than a string or an object fails with the reader's own "expected value", not an
  // invalid-type error.
  if (*c != '{') return std::unexpected(reader_.error_at_peek(syntax::expected_value));
  if (auto ok = reader_.begin_object(); !ok) return std::unexpected(ok.error());
  // The variant's name: a string, else the reader's "expected value".
  auto k = reader_.peek_byte();
  if (!k) return std::unexpected(reader_.error_at_peek(syntax::eof_value));
  if (*k != '"') return std::unexpected(reader_.error_at_peek(syntax::expected_value));
  auto s = reader_.read_string();
  if (!s) return std::unexpected(std::move(s.error()));
  const std::size_t i = word_index(words, *s);
  if (i == kNone) return std::unexpected(reader_.error_here(unknown_variant(*s, words)));
  // Faults after the word, such as a missing colon or a non-null value, carry the variant's name.
  const auto variant = PathSegment::variant(std::string(words[i]));
  if (auto ok = reader_.read_colon(); !ok) return with(ok.error(), variant);
  // The value of a variant without data must be null. Here expect::unit is the text of that
  // expectation.
  if (auto ok = reader_.read_null(expect::unit); !ok) return with(ok.error(), variant);
  // Only one member is allowed: after the null, anything but '}' is a syntax error. Example:
  // {"a":null,"b":null} fails at the comma.
  auto end = reader_.peek_byte();
  if (!end) return std::unexpected(reader_.error_here(syntax::eof_object, ErrorKind::syntax));
  if (*end != '}') {
    return std::unexpected(reader_.error_here(syntax::expected_value, ErrorKind::syntax));
  }
  if (auto ok = reader_.end_object(); !ok) return std::unexpected(ok.error());
  return i;
}

std::expected<UnionParts, Error> TextSource::union_parts(const UnionShape& shape) {
  UnionParts parts;
  auto c = reader_.peek_byte();
  if (!c) return std::unexpected(reader_.error_at_peek(syntax::eof_value));
  // The tag's value must be a string naming one of the words. Any other value fails as an invalid
  // type, expecting a variant identifier, and carries the tag's own segment.
  const auto tag_word = [&](PathSegment where) -> std::expected<std::size_t, Error> {
    auto k = reader_.peek_byte();
    if (k && *k == '"') {
      auto s = reader_.read_string();
      if (!s) return with(std::move(s.error()), where);
      const std::size_t i = word_index(shape.words, *s);
      if (i == kNone) {
        return with(reader_.error_here(unknown_variant(*s, shape.words)), std::move(where));
      }
      return i;
    }
    return with(reader_.invalid_type(expect::variant_identifier), std::move(where));
  };
  // Array form: the first element is the tag, and the remaining elements are kept as Values for
  // the variant.
  if (*c == '[' && shape.array_form) {
    parts.array_form = true;
    if (auto ok = reader_.begin_array(); !ok) return std::unexpected(ok.error());
    auto more = reader_.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    // An empty array is reported as a missing tag, after its bracket is consumed.
    if (!*more) {
      (void)reader_.end_array();
      return std::unexpected(reader_.error_here(missing_field(shape.tag)));
    }
    auto word = tag_word(PathSegment::at(0));
    if (!word) return std::unexpected(std::move(word.error()));
    parts.word = *word;
    Array rest;
    // Numbering starts at 1, so error paths use each element's index in the original array.
    for (std::size_t i = 1;; ++i) {
      auto next = reader_.next_element();
      if (!next) return std::unexpected(std::move(next.error()));
      if (!*next) break;
      auto v = reader_.read_value();
      if (!v) return with(std::move(v.error()), PathSegment::at(i));
      rest.push_back(std::move(*v));
    }
    if (auto ok = reader_.end_array(); !ok) return std::unexpected(ok.error());
    parts.rest = Value(std::move(rest));
    return parts;
  }
  if (*c != '{') return std::unexpected(reader_.invalid_type(shape.expecting));
  if (auto ok = reader_.begin_object(); !ok) return std::unexpected(ok.error());
  bool have_tag = false;
  for (;;) {
    auto key = reader_.next_key();
    if (!key) return with(std::move(key.error()), PathSegment::opaque());
    if (!*key) break;
    std::string name(**key);
    // Only a member whose name equals the tag is treated as the tag, wherever it stands among the
    // members.
    if (name == shape.tag) {
      if (have_tag) return std::unexpected(reader_.error_here(duplicate_field(shape.tag)));
      have_tag = true;
      if (auto ok = reader_.read_colon(); !ok) return with(ok.error(), PathSegment::member(name));
      auto word = tag_word(PathSegment::member(name));
      if (!word) return std::unexpected(std::move(word.error()));
      parts.word = *word;
      continue;
    }
    if (auto ok = reader_.read_colon(); !ok) return with(ok.error(), PathSegment::member(name));
    auto v = reader_.read_value();
    if (!v) return with(std::move(v.error()), PathSegment::member(name));
    // Other members are collected in order with their repeats kept, so the variant's record reader
    // can refuse a repeat as a duplicate.
    parts.members.emplace_back(std::move(name), std::move(*v));
  }
  if (auto ok = reader_.end_object(); !ok) return std::unexpected(ok.error());
  // The object is fully consumed before a missing tag is reported.
  if (!have_tag) return std::unexpected(reader_.error_here(missing_field(shape.tag)));
  return parts;
}

// ===========================================================================
// Value source.

std::string ValueSource::found() const {
  // A source made of members has no Value, so it is described as a map in type errors.
  if (value_ == nullptr) return std::string(found_map);
  return describe(*value_);
}

Error ValueSource::type_error(std::string_view expecting) const {
  return data_error(invalid_type(found(), expecting));
}

std::expected<bool, Error> ValueSource::read_bool() {
  // A member-list source (null value_) fails every scalar read with a type error.
  if (value_ != nullptr && value_->is_bool()) return value_->as_bool();
  return std::unexpected(type_error(expect::boolean));
}

std::expected<std::int64_t, Error> ValueSource::read_i64() {
  if (value_ != nullptr && value_->is_integer()) {
    // An integer outside the i64 range fails as an invalid value, not as an invalid type.
    if (auto v = value_->as_i64()) return *v;
    return std::unexpected(data_error(invalid_value(describe(*value_), expect::i64)));
  }
  return std::unexpected(type_error(expect::i64));
}

std::expected<std::uint64_t, Error> ValueSource::read_u64(std::string_view expecting) {
  if (value_ != nullptr && value_->is_integer()) {
    // A negative or too-large integer likewise fails as an invalid value, using the caller's
    // expectation text.
    if (auto v = value_->as_u64()) return *v;
    return std::unexpected(data_error(invalid_value(describe(*value_), expecting)));
  }
  return std::unexpected(type_error(expecting));
}

std::expected<double, Error> ValueSource::read_f64() {
  if (value_ != nullptr && value_->is_number()) return *value_->as_f64();
  return std::unexpected(type_error(expect::f64));
}

std::expected<std::string, Error> ValueSource::read_string() {
  if (is_string()) return value_->as_string();
  return std::unexpected(type_error(expect::string));
}

std::expected<Uuid, Error> ValueSource::read_uuid() {
  if (!is_string()) return std::unexpected(type_error(expect::uuid));
  auto u = Uuid::parse(value_->as_string());
  // Parse failures become data errors that carry no position.
  if (!u) return std::unexpected(data_error(std::move(u.error())));
  return *u;
}

std::expected<Value, Error> ValueSource::read_value() {
  // A Value source returns a copy of its whole value.
  if (value_ != nullptr) return *value_;
  Object out;
  // Collected members are merged into an Object: a repeated name keeps its first place and its
  // last value.
  for (const auto& [name, v] : *members_)
    out.insert_or_assign(name, v);
  return Value(std::move(out));
}

std::expected<Object, Error> ValueSource::read_free_object() {
  if (value_ != nullptr) {
    if (value_->is_object()) return value_->as_object();
    return std::unexpected(type_error(expect::map));
  }
  Object out;
  for (const auto& [name, v] : *members_)
    out.insert_or_assign(name, v);
  return out;
}

std::expected<bool, Error> ValueSource::take_null() {
  // Never consumes anything. A member-list source is never null.
  return value_ != nullptr && value_->is_null();
}

Status ValueSource::list_impl(FunctionRef<Status(ValueSource&, std::size_t)> each) {
  if (value_ == nullptr || !value_->is_array())
    return std::unexpected(type_error(expect::sequence));
  const Array& items = value_->as_array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Each element gets its own child source, which keeps the same Repeats rule.
    ValueSource element = child(items[i]);
    if (auto ok = each(element, i); !ok) return with(std::move(ok.error()), PathSegment::at(i));
  }
  return {};
}

Status ValueSource::map_impl(FunctionRef<Status(ValueSource&, std::string)> each) {
  const auto visit = [&](const std::string& name, const Value& v) -> Status {
    ValueSource member = child(v);
    if (auto ok = each(member, name); !ok)
      return with(std::move(ok.error()), PathSegment::member(name));
    return {};
  };
  // A member-list source visits every collected member, repeats included.
  if (value_ == nullptr) {
    for (const auto& [name, v] : *members_) {
      if (auto ok = visit(name, v); !ok) return ok;
    }
    return {};
  }
  if (!value_->is_object()) return std::unexpected(type_error(expect::map));
  for (const auto& [name, v] : value_->as_object()) {
    if (auto ok = visit(name, v); !ok) return ok;
  }
  return {};
}

Status ValueSource::record_impl(const RecordShape& shape,
                                FunctionRef<Status(ValueSource&, std::size_t)> field,
                                Object* unlisted) {
  assert(shape.fields.size() <= 64);
  // The array form needs an actual array value and a shape that allows it. Otherwise the value is
  // read as an object.
  if (value_ != nullptr && value_->is_array() && shape.array_form) {
    const Array& items = value_->as_array();
    std::size_t taken = 0;
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      const Presence presence = shape.fields[i].presence;
      // Past the end of the items only an optional_list field may be left out. Any other field
      // gives the short-array length error.
      if (i >= items.size()) {
        if (presence == Presence::optional_list) {
          ++taken;
          continue;
        }
        return std::unexpected(data_error(invalid_length(taken, record_array_expecting(shape))));
      }
      // Counted before the null check, so a null position still counts as taken.
      ++taken;
      if (may_be_null(presence) && items[i].is_null()) continue;
      ValueSource element = child(items[i]);
      if (auto ok = field(element, i); !ok) return with(std::move(ok.error()), PathSegment::at(i));
    }
    // Extra items are found only after every declared position has been read, so an earlier field
    // fault is reported first. Example: 3 items for 2 fields gives "invalid length 3, expected 2
    // elements in sequence".
    if (items.size() > shape.fields.size()) {
      return std::unexpected(
          data_error(invalid_length(items.size(), elements_in_sequence(shape.fields.size()))));
    }
    return {};
  }
  // A null value_ here means a member-list source, which is read as an object.
  if (value_ != nullptr && !value_->is_object()) {
    return std::unexpected(type_error(record_expecting(shape)));
  }
  std::uint64_t seen = 0;
  const auto member = [&](const std::string& name, const Value& v) -> Status {
    const std::size_t i = field_index(shape, name);
    if (i == kNone) {
      switch (shape.unlisted) {
        case Unlisted::reject: {
          auto names = field_names(shape);
          return with(data_error(unknown_field(name, names)), PathSegment::member(name));
        }
        case Unlisted::keep:
          if (unlisted != nullptr) unlisted->insert_or_assign(name, v);
          return {};
        case Unlisted::ignore:
          return {};
      }
    }
    const Field& f = shape.fields[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    // In a member list a repeated name appears twice, and the second one is caught here by its
    // seen bit.
    if ((seen & bit) != 0) return std::unexpected(data_error(duplicate_field(f.name)));
    seen |= bit;
    // A null nullable or optional member is marked as seen and its callback is skipped.
    if (may_be_null(f.presence) && v.is_null()) return {};
    ValueSource m = child(v);
    if (auto ok = field(m, i); !ok) {
      return with(std::move(ok.error()), PathSegment::member(std::string(f.name)));
    }
    return {};
  };
  if (value_ == nullptr) {
    for (const auto& [name, v] : *members_) {
      if (auto ok = member(name, v); !ok) return ok;
    }
  } else {
    const Object& object = value_->as_object();
    // Iterating by index lets was_repeated(k) report a member that was given twice in the parsed
    // text, even though the Object kept only one entry.
    for (std::size_t k = 0; k < object.size(); ++k) {
      const auto& [name, v] = object[k];
      // A declared member given twice in the text it was read from is refused
      // as it would be from the text itself.
      if (repeats_ == Repeats::refuse && object.was_repeated(k)) {
        if (const std::size_t i = field_index(shape, name); i != kNone) {
          return std::unexpected(data_error(duplicate_field(shape.fields[i].name)));
        }
      }
      if (auto ok = member(name, v); !ok) return ok;
    }
  }
  // Missing members are checked only after every given member has been read.
  if (const std::size_t m = first_missing(shape, seen); m != kNone) {
    return std::unexpected(data_error(missing_field(shape.fields[m].name)));
  }
  return {};
}

std::expected<std::size_t, Error> ValueSource::read_enum(std::span<const std::string_view> words) {
  // A string must be one of the words. Its error carries no variant segment.
  if (is_string()) {
    const std::size_t i = word_index(words, value_->as_string());
    if (i == kNone) {
      return std::unexpected(data_error(unknown_variant(value_->as_string(), words)));
    }
    return i;
  }
  const Object::Member* only = nullptr;
  std::size_t count = 0;
  if (value_ == nullptr) {
    count = members_->size();
    // Only a list of exactly one member can name a variant. An empty list or a longer one gives
    // the "single key" error below.
    if (count == 1) only = &members_->front();
  } else if (value_->is_object()) {
    const Object& object = value_->as_object();
    count = object.size();
    // A single key given twice in the text is two keys.
    if (count == 1 && repeats_ == Repeats::refuse && object.was_repeated(0)) count = 2;
    if (count == 1) only = &object[0];
  } else {
    return std::unexpected(type_error(expect::string_or_map));
  }
  if (only == nullptr) {
    // Reached when an object has zero keys or more than one.
    return std::unexpected(data_error(invalid_value(found_map, expect::single_key_map)));
  }
  const std::size_t i = word_index(words, only->first);
  if (i == kNone) return std::unexpected(data_error(unknown_variant(only->first, words)));
  // The variant's value must be null. Otherwise it fails as an invalid type that carries the
  // variant's name.
  if (!only->second.is_null()) {
    return with(data_error(invalid_type(describe(only->second), expect::unit)),
                PathSegment::variant(std::string(words[i])));
  }
  return i;
}

std::expected<UnionParts, Error> ValueSource::union_parts(const UnionShape& shape) {
  UnionParts parts;
  // Mirrors the text version: the tag's value must be a string that is one of the words.
  const auto tag_word = [&](const Value& v,
                            PathSegment where) -> std::expected<std::size_t, Error> {
    if (!v.is_string()) {
      return with(data_error(invalid_type(describe(v), expect::variant_identifier)),
                  std::move(where));
    }
    const std::size_t i = word_index(shape.words, v.as_string());
    if (i == kNone) {
      return with(data_error(unknown_variant(v.as_string(), shape.words)), std::move(where));
    }
    return i;
  };
  // Array form: the tag is item 0, and items 1 and onward are copied into `rest`.
  if (value_ != nullptr && value_->is_array() && shape.array_form) {
    parts.array_form = true;
    const Array& items = value_->as_array();
    // An empty array is reported as a missing tag.
    if (items.empty()) return std::unexpected(data_error(missing_field(shape.tag)));
    auto word = tag_word(items[0], PathSegment::at(0));
    if (!word) return std::unexpected(std::move(word.error()));
    parts.word = *word;
    parts.rest = Value(Array(items.begin() + 1, items.end()));
    return parts;
  }
  if (value_ != nullptr && !value_->is_object()) {
    return std::unexpected(type_error(shape.expecting));
  }
  bool have_tag = false;
  const auto member = [&](const std::string& name, const Value& v) -> Status {
    // Non-tag members are collected in the order met.
    if (name != shape.tag) {
      parts.members.emplace_back(name, v);
      return {};
    }
    // In a member list a second tag entry is caught by `have_tag`.
    if (have_tag) return std::unexpected(data_error(duplicate_field(shape.tag)));
    have_tag = true;
    auto word = tag_word(v, PathSegment::member(name));
    if (!word) return std::unexpected(std::move(word.error()));
    parts.word = *word;
    return {};
  };
  if (value_ == nullptr) {
    for (const auto& [name, v] : *members_) {
      if (auto ok = member(name, v); !ok) return std::unexpected(std::move(ok.error()));
    }
  } else {
    const Object& object = value_->as_object();
    for (std::size_t k = 0; k < object.size(); ++k) {
      const auto& [name, v] = object[k];
      if (auto ok = member(name, v); !ok) return std::unexpected(std::move(ok.error()));
      if (repeats_ == Repeats::refuse && object.was_repeated(k)) {
        // Given twice in the text: the tag fails here; any other member is
        // collected twice, so that the variant's reader refuses it as it
        // would from the text.
        if (name == shape.tag) return std::unexpected(data_error(duplicate_field(shape.tag)));
        parts.members.emplace_back(name, v);
      }
    }
  }
  // Reported after every member has been taken in.
  if (!have_tag) return std::unexpected(data_error(missing_field(shape.tag)));
  return parts;
}

}  // namespace quillow_server::json
