#pragma once

// A store file holding nothing but a list of records of one kind: the
// comments, the sent-comment records and the boards of a scope.
//
// The file is the envelope of store.hpp with exactly one member beside "v",
// the kind's list (never left out; an empty list is written "[]"):
//
//   {
//     "v": 1,
//     "messages": []
//   }
//
// Reading is lenient in one way and strict in another: every member beside
// "v", whatever its name, must be a list of valid records of the kind (a
// string member fails the file), but only the kind's own member is kept (its
// last occurrence when repeated); the others are gone at the next write.
//
// The list keeps stored order, which is append order. Several records may
// share an id: `get` finds the first, `remove` removes all, `replace`
// replaces all.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expected/expected.hpp"
#include "json/describe.hpp"
#include "json/record.hpp"
#include "json/uuid.hpp"
#include "json/writer.hpp"
#include "json_store/io_error.hpp"
#include "json_store/store.hpp"

namespace quillow_server::json_store {

// The per-kind description; each record kind specialises it:
//
//   template <> struct Record<contract::Board> {
//     static constexpr std::string_view file = "boards.json";
//     static constexpr std::string_view member = "boards";
//     static const json::Uuid& id(const contract::Board&);           // the record's id
//     static std::string_view order(const contract::Board&);         // the ordering text
//     static std::expected<contract::Board, json::Error> read(json::ValueSource&);
//     static void write(const contract::Board&, json::Writer&);      // pretty form
//   };
template <class R>
struct Record;

// The payload of a record list's file.
template <class R>
struct RecordList {
  std::vector<R> items;
  friend bool operator==(const RecordList&, const RecordList&) = default;
};

template <class R>
struct PayloadFormat<RecordList<R>> {
  static std::expected<RecordList<R>, json::Error> read(const json::MemberList& members) {
    std::optional<std::vector<R>> kept;
    for (const auto& [name, value] : members) {
      std::vector<R> items;
      json::ValueSource source(value);
      VELQUIN_TRY(source.read_list([&](json::ValueSource& element, std::size_t) {
        return json::append(Record<R>::read(element), items);
      }));
      if (name == Record<R>::member) kept = std::move(items);
    }
    if (!kept) return std::unexpected(json::data_error(json::missing_field(Record<R>::member)));
    return RecordList<R>{std::move(*kept)};
  }

  static void write(const RecordList<R>& list, json::Writer& out) {
    out.key(Record<R>::member);
    out.begin_array();
    for (const R& record : list.items)
      Record<R>::write(record, out);
    out.end_array();
  }
};

template <class R>
class Records {
 public:
  using Store = JsonStore<RecordList<R>>;

  // Opens the kind's file (Record<R>::file) in `scope_folder`; a missing file
  // gives the empty list and creates nothing. Errors as JsonStore::open.
  static std::expected<Records, IoError> open(const std::filesystem::path& scope_folder) {
    VELQUIN_TRY_ASSIGN(auto store,
                       Store::open(scope_folder / std::string(Record<R>::file), RecordList<R>{}));
    return Records(std::move(store));
  }

  // A copy of the first record, in stored order, whose id is `id`; none when
  // no record has it. Holds the store's lock while walking.
  std::optional<R> get(const json::Uuid& id) const {
    return store_.read([&](const RecordList<R>& list) -> std::optional<R> {
      for (const R& record : list.items) {
        if (Record<R>::id(record) == id) return record;
      }
      return std::nullopt;
    });
  }

  // A copy of the list in stored order.
  std::vector<R> read_all() const {
    return store_.read([](const RecordList<R>& list) { return list.items; });
  }

  // A copy of the list, newest first: ordered by the ordering texts byte by
  // byte, greater first (a prefix is smaller); equal texts keep stored order.
  // Sorts after releasing the lock.
  std::vector<R> all() const {
    std::vector<R> items = read_all();
    // The positions are sorted, then each record is moved once: sorting the
    // records themselves would move each of them many times.
    std::vector<std::uint32_t> order(items.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::stable_sort(order.begin(), order.end(), [&items](std::uint32_t a, std::uint32_t b) {
      return std::string_view(Record<R>::order(items[a])) >
             std::string_view(Record<R>::order(items[b]));
    });
    std::vector<R> sorted;
    sorted.reserve(items.size());
    for (const std::uint32_t i : order)
      sorted.push_back(std::move(items[i]));
    return sorted;
  }

  // Appends `record` (duplicates of its id are not looked for) and rewrites
  // the file. On a write error the list stays as it was. The list is not
  // copied: a scope's comments are thousands of records, and a copy per
  // addition, made on whichever pool thread served it, left that many small
  // blocks in every thread's arena.
  std::expected<void, IoError> add(R record) {
    return store_.update_in_place(
        [&](RecordList<R>& list) { list.items.push_back(std::move(record)); },
        [](RecordList<R>& list) { list.items.pop_back(); });
  }

  // Removes every record with `id` and rewrites the file, also when none has
  // it. On a write error the list stays as it was.
  std::expected<void, IoError> remove(const json::Uuid& id) {
    return store_.update([&](RecordList<R>& list) { std::erase_if(list.items, has_id(id)); });
  }

  // Puts a copy of `record` in the place of every record with `id` (the
  // record's own id is not compared) and rewrites the file, also when none
  // has it. On a write error the list stays as it was.
  std::expected<void, IoError> replace(const json::Uuid& id, const R& record) {
    return store_.update([&](RecordList<R>& list) {
      for (R& item : list.items) {
        if (Record<R>::id(item) == id) item = record;
      }
    });
  }

  // The store underneath, for operations that must look and change under one
  // hold of its lock.
  Store& store() { return store_; }
  const Store& store() const { return store_; }

 private:
  explicit Records(Store store) : store_(std::move(store)) {}

  static auto has_id(const json::Uuid& id) {
    return [&id](const R& record) { return Record<R>::id(record) == id; };
  }

  Store store_;
};

}  // namespace quillow_server::json_store
