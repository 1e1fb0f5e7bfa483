#pragma once

// Reading records from JSON: one reader per record, written once, serving two
// sources with the same interface:
//
//  - `TextSource`: JSON text through the pull `Reader` (request bodies,
//    files read straight from text). Errors carry positions; the first fault
//    in reading order ends the reading; a repeated member fails when its name
//    is met, before its value is read.
//  - `ValueSource`: a value already in memory (the payload members a store
//    collected from its file, the buffered members of a tagged union, a
//    built-in default). Errors carry no position.
//
// The two differ only where the texts of this system differ: an enumeration
// given something that is neither a string nor an object fails with the
// reader's own "expected value" from text but "invalid type: integer `1`,
// expected string or map" from a value; an array form with too many elements
// fails with "trailing characters" (or "trailing comma") from text but
// "invalid length 3, expected 2 elements in sequence" from a value.
//
// Every error carries the path of the failing member (error.hpp): a member's
// value adds its name, a list element its index, an undeclared member its
// name, a fault inside a member name (text only) an opaque segment; "missing
// field" and "duplicate field" stay on the record's own path.
//
// Example: a closed record { "name": string (required), "tags": list of
// strings (optional list), "link": nested record (required) }, array form
// allowed.
//
//   struct Link { std::string url; };
//   struct Item { std::string name; std::vector<std::string> tags; Link link; };
//
//   inline constexpr json::Field kLinkFields[] = {{"url", json::Presence::required}};
//   inline constexpr json::RecordShape kLink{.name = "Link", .fields = kLinkFields};
//
//   template <class Source>  // json::TextSource or json::ValueSource
//   std::expected<Link, json::Error> read_link(Source& src) {
//     Link out;
//     auto done = src.read_record(kLink, [&](auto& s, std::size_t) {
//       return json::store(s.read_string(), out.url);
//     });
//     if (!done) return std::unexpected(std::move(done.error()));
//     return out;
//   }
//
//   inline constexpr json::Field kItemFields[] = {
//       {"link", json::Presence::required},
//       {"name", json::Presence::required},
//       {"tags", json::Presence::optional_list}};
//   inline constexpr json::RecordShape kItem{
//       .name = "Item", .fields = kItemFields, .array_form = true};
//
//   template <class Source>
//   std::expected<Item, json::Error> read_item(Source& src) {
//     Item out;
//     auto done = src.read_record(kItem, [&](auto& s, std::size_t field) -> json::Status {
//       switch (field) {
//         case 0: return json::store(read_link(s), out.link);
//         case 1: return json::store(s.read_string(), out.name);
//         default: return s.read_list([&](auto& e, std::size_t) {
//           return json::append(e.read_string(), out.tags);
//         });
//       }
//     });
//     if (!done) return std::unexpected(std::move(done.error()));
//     return out;
//   }
//
//   // A validated string: the check's refusal text becomes the error.
//   //   return json::store(s.template read_checked<SessionId>(
//   //       [](std::string v) { return to_expected_text(SessionId::parse(v)); }), out.id);
//
//   // From text (a whole document; only white space may follow):
//   auto item = json::read_document(body, [](json::TextSource& s) { return read_item(s); });
//   // From a value already parsed:
//   json::ValueSource vs(value);
//   auto item2 = read_item(vs);
//
// Callbacks always read through the source they are handed (for a value
// source that is the source of the element or member, not the outer one).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/describe.hpp"
#include "json/error.hpp"
#include "json/reader.hpp"
#include "json/uuid.hpp"
#include "json/value.hpp"

namespace quillow_server::json {

// How a member is treated when it is left out or given as null.
enum class Presence {
  required,       // left out: "missing field"; null: read by the member's kind (fails)
  nullable,       // left out: "missing field"; null: no value (the callback is not called)
  optional,       // left out or null: no value (the callback is not called)
  optional_list,  // left out: the empty list; null: read as a list (fails "a sequence")
  defaulted,      // left out: the record's default; null: read by the member's kind (fails)
};

// What a record does with a member it does not declare.
enum class Unlisted {
  reject,  // closed record: "unknown field `x`, expected ..."
  keep,    // open record: kept, in read order, in the Object handed to read_record
  ignore,  // skipped (store payloads, records that ignore undeclared members)
};

struct Field {
  std::string_view name;
  Presence presence = Presence::required;
};

// The declarative description of one record.
struct RecordShape {
  std::string_view name;          // "TicketLink"
  std::span<const Field> fields;  // declaration order (at most 64)
  Unlisted unlisted = Unlisted::reject;
  bool array_form = false;  // may be given as an array of member values
  // Expectation text of the whole record; empty: "struct <name>".
  std::string_view expecting = {};
  // Array text of a short array form; empty: "struct <name> with <k> elements".
  std::string_view array_expecting = {};
};

// A tagged union whose tag member (normally "kind") may stand anywhere among
// the members: all members are taken in first, then the variant is read from
// the other members as its own record (through a ValueSource). In array form
// the first element is the tag and the rest are the variant's members.
struct UnionShape {
  std::string_view expecting;  // "internally tagged enum ItemTarget"
  std::string_view tag = "kind";
  std::span<const std::string_view> words;  // variant words in declaration order
  bool array_form = false;
};

// Members of an object as read, repeats kept in order.
using MemberList = std::vector<Object::Member>;

// A non-owning callable reference (keeps the record logic out of templates).
template <class Sig>
class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
      FunctionRef(F&& f)  // NOLINT(google-explicit-constructor)
      : obj_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
        }) {}
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

using Status = std::expected<void, Error>;

// Stores a value read into `target` (assigning), or passes the error on.
// (GCC 12's std::expected has no transform/and_then; these keep the record
// readers short.)
template <class T, class U>
Status store(std::expected<T, Error>&& read, U& target) {
  if (!read) return std::unexpected(std::move(read.error()));
  target = std::move(*read);
  return {};
}
// Appends a value read to a list, or passes the error on.
template <class T, class List>
Status append(std::expected<T, Error>&& read, List& list) {
  if (!read) return std::unexpected(std::move(read.error()));
  list.push_back(std::move(*read));
  return {};
}
// Passes the error on, dropping the value (a value read only to be checked).
template <class T>
Status status(std::expected<T, Error>&& read) {
  if (!read) return std::unexpected(std::move(read.error()));
  return {};
}

// What a union source took in before its variant is read: the variant's
// word and its members (or, in the array form, the elements after the word).
struct UnionParts {
  std::size_t word = 0;
  bool array_form = false;
  MemberList members;
  Value rest;
};

// ---------------------------------------------------------------------------
// Text source.
class TextSource {
 public:
  // The reader must outlive the source; reading starts where it stands.
  explicit TextSource(Reader& reader) : reader_(reader) {}
  Reader& reader() { return reader_; }

  // Scalars, with the expectation texts of their kinds.
  std::expected<bool, Error> read_bool() { return reader_.read_bool(); }
  std::expected<std::int64_t, Error> read_i64() { return reader_.read_i64(); }
  std::expected<std::uint64_t, Error> read_u64(std::string_view expecting = expect::u64) {
    return reader_.read_u64(expecting);
  }
  std::expected<double, Error> read_f64() { return reader_.read_f64(); }
  std::expected<std::string, Error> read_string();
  // A string then checked: `check(std::string)` returns std::expected<T,
  // std::string>; a refusal becomes a data error with the check's text, placed
  // on the string's closing quote.
  template <class T, class Check>
  std::expected<T, Error> read_checked(Check&& check) {
    auto s = reader_.read_string(expect::string);
    if (!s) return std::unexpected(std::move(s.error()));
    auto r = std::forward<Check>(check)(std::string(*s));
    if (!r) return std::unexpected(reader_.error_here(r.error()));
    return std::move(*r);
  }
  // "a formatted UUID string"; a refusal gives "UUID parsing failed: ...".
  std::expected<Uuid, Error> read_uuid();
  // Any value (open-record members, free JSON).
  std::expected<Value, Error> read_value() { return reader_.read_value(); }
  // A free JSON object ("a map"): members in first-given order, a repeated
  // name keeps its first place and its last value. Faults inside a member's
  // value carry the member's name.
  std::expected<Object, Error> read_free_object();
  // Takes one value whole without building it (fast).
  Status skip() { return reader_.skip_value(); }
  // When the next value is null: takes it and returns true.
  std::expected<bool, Error> take_null();

  // A list ("a sequence"): each(TextSource&, index) reads one element.
  template <class F>
  Status read_list(F&& each) {
    return list_impl([&](std::size_t i) -> Status { return each(*this, i); });
  }
  // A text-keyed map ("a map"): each(TextSource&, std::string key) reads one
  // entry's value. Keys come in the order given; repeats are passed on as
  // they come (the callback decides).
  template <class F>
  Status read_map(F&& each) {
    return map_impl([&](std::string key) -> Status { return each(*this, std::move(key)); });
  }
  // A record: field(TextSource&, field_index) reads one declared member's
  // value (not called for a null nullable/optional member). With
  // Unlisted::keep, undeclared members go to `*unlisted` in read order (a
  // repeated one keeps its first place and takes its last value; with a null
  // `unlisted` they are read and dropped).
  template <class F>
  Status read_record(const RecordShape& shape, F&& field, Object* unlisted = nullptr) {
    return record_impl(
        shape, [&](std::size_t i) -> Status { return field(*this, i); }, unlisted);
  }
  // An enumeration: the index of its word. A string must be a word ("unknown
  // variant `x`, expected ..."); an object must hold one member named by a
  // word whose value is null; anything else fails with the reader's
  // "expected value".
  std::expected<std::size_t, Error> read_enum(std::span<const std::string_view> words);
  // A tagged union (see UnionShape): variant(ValueSource& members, word_index)
  // reads the chosen variant's record from the other members (array form:
  // from an array of the elements after the tag). Errors from the variant
  // carry the union's own path (it was taken in whole before) and the
  // position where the reader stands after the union. Errors in the tag's
  // value carry the tag's name ("kind"; "[0]" in array form).
  template <class F>
  Status read_union(const UnionShape& shape, F&& variant);

  // A data error at the reader's position.
  Error fail(std::string_view message) const { return reader_.error_here(message); }

 private:
  Status list_impl(FunctionRef<Status(std::size_t)> each);
  Status map_impl(FunctionRef<Status(std::string)> each);
  Status record_impl(const RecordShape& shape, FunctionRef<Status(std::size_t)> field,
                     Object* unlisted);
  // Takes the union's members in: the tag's word index and the other members
  // (object form) or the remaining elements (array form, as an Array value).
  std::expected<UnionParts, Error> union_parts(const UnionShape& shape);

  Reader& reader_;
};

// ---------------------------------------------------------------------------
// Value source.
class ValueSource {
 public:
  // How a declared member that was given twice in the text the value was
  // parsed from is met: refused with "duplicate field", as when reading that
  // text itself (store files), or not seen at all, the parsed value having
  // kept the last one (for readers whose rule is that repeats merge).
  enum class Repeats { refuse, merged };

  // The value must outlive the source. Sources made for nested values take
  // the same Repeats rule.
  explicit ValueSource(const Value& value, Repeats repeats = Repeats::refuse)
      : value_(&value), repeats_(repeats) {}
  // A record given as collected members (repeats kept, in order): read_record
  // sees them as one object; other reads see "map".
  static ValueSource of_members(const MemberList& members) { return ValueSource(members); }

  std::expected<bool, Error> read_bool();
  std::expected<std::int64_t, Error> read_i64();
  std::expected<std::uint64_t, Error> read_u64(std::string_view expecting = expect::u64);
  std::expected<double, Error> read_f64();
  std::expected<std::string, Error> read_string();
  template <class T, class Check>
  std::expected<T, Error> read_checked(Check&& check) {
    if (!is_string()) return std::unexpected(type_error(expect::string));
    auto r = std::forward<Check>(check)(std::string(value_->as_string()));
    if (!r) return std::unexpected(data_error(std::move(r.error())));
    return std::move(*r);
  }
  std::expected<Uuid, Error> read_uuid();
  std::expected<Value, Error> read_value();
  std::expected<Object, Error> read_free_object();
  Status skip() { return {}; }
  std::expected<bool, Error> take_null();

  template <class F>
  Status read_list(F&& each) {
    return list_impl([&](ValueSource& e, std::size_t i) -> Status { return each(e, i); });
  }
  template <class F>
  Status read_map(F&& each) {
    return map_impl(
        [&](ValueSource& e, std::string key) -> Status { return each(e, std::move(key)); });
  }
  template <class F>
  Status read_record(const RecordShape& shape, F&& field, Object* unlisted = nullptr) {
    return record_impl(
        shape, [&](ValueSource& m, std::size_t i) -> Status { return field(m, i); }, unlisted);
  }
  // A string must be a word; an object must have exactly one member (else
  // "invalid value: map, expected map with a single key") named by a word
  // whose value is null; anything else "invalid type: ..., expected string
  // or map".
  std::expected<std::size_t, Error> read_enum(std::span<const std::string_view> words);
  template <class F>
  Status read_union(const UnionShape& shape, F&& variant);

  Error fail(std::string_view message) const { return data_error(std::string(message)); }

  // The value read (for a source made of_members: nullptr).
  const Value* value() const { return value_; }

 private:
  explicit ValueSource(const MemberList& members) : members_(&members) {}
  ValueSource child(const Value& value) const { return ValueSource(value, repeats_); }
  bool is_string() const { return value_ != nullptr && value_->is_string(); }
  std::string found() const;
  Error type_error(std::string_view expecting) const;
  Status list_impl(FunctionRef<Status(ValueSource&, std::size_t)> each);
  Status map_impl(FunctionRef<Status(ValueSource&, std::string)> each);
  Status record_impl(const RecordShape& shape, FunctionRef<Status(ValueSource&, std::size_t)> field,
                     Object* unlisted);
  std::expected<UnionParts, Error> union_parts(const UnionShape& shape);

  const Value* value_ = nullptr;
  const MemberList* members_ = nullptr;
  Repeats repeats_ = Repeats::refuse;
};

// ---------------------------------------------------------------------------

// Reads one whole document: `read(TextSource&)` reads the value, then only
// white space may follow ("trailing characters", empty path). The reader has
// the default nesting budget of 128.
template <class F>
auto read_document(std::string_view text, F&& read) -> decltype(read(std::declval<TextSource&>())) {
  Reader reader(text);
  TextSource src(reader);
  auto out = std::forward<F>(read)(src);
  if (!out) return out;
  if (auto end = reader.finish(); !end) return std::unexpected(std::move(end.error()));
  return out;
}

// The expectation text and the array text of a record.
std::string record_expecting(const RecordShape& shape);
std::string record_array_expecting(const RecordShape& shape);

// Reads the chosen variant from the members a union source took in. The
// variant's faults belong to the union as a whole: no path of their own, and
// placed at `where` (where a text reader stands after the union) when they
// have no position.
template <class F>
Status read_variant(UnionParts& parts, F&& variant, std::optional<Position> where) {
  ValueSource members =
      parts.array_form ? ValueSource(parts.rest) : ValueSource::of_members(parts.members);
  auto r = variant(members, parts.word);
  if (!r) {
    Error e = std::move(r.error());
    e.path.clear();
    if (!e.position) e.position = where;
    return std::unexpected(std::move(e));
  }
  return {};
}

template <class F>
Status TextSource::read_union(const UnionShape& shape, F&& variant) {
  auto parts = union_parts(shape);
  if (!parts) return std::unexpected(std::move(parts.error()));
  return read_variant(*parts, std::forward<F>(variant), reader_.position());
}

template <class F>
Status ValueSource::read_union(const UnionShape& shape, F&& variant) {
  auto parts = union_parts(shape);
  if (!parts) return std::unexpected(std::move(parts.error()));
  return read_variant(*parts, std::forward<F>(variant), std::nullopt);
}

}  // namespace quillow_server::json
