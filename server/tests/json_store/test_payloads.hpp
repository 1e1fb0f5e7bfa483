/*
 * Defines two small test types and specializes the store's traits for them, so the generic stores
 * can be driven without contract records. Names goes through PayloadFormat: it is read from an
 * object's member list with a shape that ignores unlisted members, and written as the "names"
 * member alone. Note goes through Record: it is read from a value source by field index, written
 * as one object, identified by its UUID and keyed for order by its "at" text.
 */
#pragma once

// Small payload and record kinds for exercising the generic stores without
// the contract's records.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "json/uuid.hpp"
#include "json/writer.hpp"
#include "json_store/records.hpp"
#include "json_store/store.hpp"

namespace quillow_server::json_store::testing {

// A payload of one required list of strings, "names".
struct Names {
  std::vector<std::string> names;
  friend bool operator==(const Names&, const Names&) = default;
};

// A record kind: {"at": string, "id": UUID, "name": string}, closed.
struct Note {
  std::string at;
  json::Uuid id;
  std::string name;
  friend bool operator==(const Note&, const Note&) = default;
};

}  // namespace quillow_server::json_store::testing

namespace quillow_server::json_store {

template <>
struct PayloadFormat<testing::Names> {
  // "names" is field index 0 and the only listed field, so the read callback below ignores the
  // index it is given.
  static constexpr json::Field kFields[] = {{"names", json::Presence::required}};
  // Because unlisted members are ignored, members other than "names" do not make the read fail.
  static constexpr json::RecordShape kShape{
      .name = "Names", .fields = kFields, .unlisted = json::Unlisted::ignore};

  static std::expected<testing::Names, json::Error> read(const json::MemberList& members) {
    testing::Names out;
    auto source = json::ValueSource::of_members(members);
    // The outer callback reads the "names" value as a list. The inner one reads each element, and
    // the first element that is not a string stops the whole read with that element's error.
    auto done = source.read_record(kShape, [&](json::ValueSource& s, std::size_t) {
      return s.read_list([&](json::ValueSource& e, std::size_t) -> json::Status {
        auto name = e.read_string();
        if (!name) return std::unexpected(std::move(name.error()));
        out.names.push_back(std::move(*name));
        return {};
      });
    });
    // On any error the partly filled `out` is dropped, so a caller never gets a partial list.
    if (!done) return std::unexpected(std::move(done.error()));
    return out;
  }

  // Only the key and its array are written, with no braces of an enclosing object. This matches
  // read, which takes a member list rather than a whole object.
  static void write(const testing::Names& payload, json::Writer& out) {
    out.key("names");
    out.begin_array();
    for (const auto& name : payload.names)
      out.string(name);
    out.end_array();
  }
};

template <>
struct Record<testing::Note> {
  static constexpr std::string_view file = "notes.json";
  static constexpr std::string_view member = "notes";
  // The read callback gets the index of each field in this order: 0 is "at", 1 is "id", 2 is
  // "name".
  static constexpr json::Field kFields[] = {{"at", json::Presence::required},
                                            {"id", json::Presence::required},
                                            {"name", json::Presence::required}};
  static constexpr json::RecordShape kShape{.name = "Note", .fields = kFields, .array_form = true};

  static const json::Uuid& id(const testing::Note& n) { return n.id; }
  // The ordering key is the "at" text itself, a timestamp string such as
  // "2024-05-01T10:00:00.000Z".
  static std::string_view order(const testing::Note& n) { return n.at; }

  static std::expected<testing::Note, json::Error> read(json::ValueSource& source) {
    testing::Note out;
    auto done =
        source.read_record(kShape, [&](json::ValueSource& s, std::size_t field) -> json::Status {
          // Field 1 is the only UUID. Both other indices are strings, and the ternary below sends
          // 0 to `at` and any other index to `name`.
          if (field == 1) {
            auto id = s.read_uuid();
            if (!id) return std::unexpected(std::move(id.error()));
            out.id = *id;
            return {};
          }
          auto text = s.read_string();
          if (!text) return std::unexpected(std::move(text.error()));
          (field == 0 ? out.at : out.name) = std::move(*text);
          return {};
        });
    if (!done) return std::unexpected(std::move(done.error()));
    return out;
  }

  static void write(const testing::Note& n, json::Writer& out) {
    // Keys are written in the same order as kFields, which is the order the expected file texts in
    // the tests spell out.
    out.begin_object();
    out.key("at");
    out.string(n.at);
    out.key("id");
    out.string(n.id.to_string());
    out.key("name");
    out.string(n.name);
    out.end_object();
  }
};

}  // namespace quillow_server::json_store
