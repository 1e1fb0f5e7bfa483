/*
 * Reads and writes the per-scope "seen.json" payload and answers seen-time queries through a
 * JsonStore. PayloadFormat::read walks the required "sessions" map and hands each entry to
 * read_session_seen, which accepts an object or an array of at most one time; write emits each
 * entry back as {} or {"seenAt": …}. Seen::open builds the store with an empty SeenFile as its
 * default. stored_seen_at and seen_at look entries up inside store_.read, and mark_seen changes
 * them inside store_.update.
 */
#include "seen/seen.hpp"

#include <utility>

#include "expected/expected.hpp"
#include "json/describe.hpp"

namespace quillow_server::seen {
namespace {

constexpr std::string_view seen_at_member = "seenAt";

std::expected<std::optional<contract::Timestamp>, json::Error> read_time(const json::Value& value) {
  // A null time reads the same as a missing "seenAt": no time.
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) {
    return std::unexpected(
        json::data_error(json::invalid_type(json::describe(value), json::expect::string)));
  }
  // A string that is not a valid timestamp becomes a data error carrying the conversion error's
  // text.
  return expected::transform_error(
      contract::Timestamp::try_from(value.as_string()),
      [](const contract::error::ConversionError& e) { return json::data_error(e.text()); });
}

}  // namespace

std::expected<SessionSeen, json::Error> read_session_seen(json::ValueSource& source) {
  const json::Value& value = *source.value();
  SessionSeen out;
  if (value.is_object()) {
    const json::Object& object = value.as_object();
    // has_time catches a second "seenAt" still present in the object; was_repeated catches one
    // that the parser already merged into a single member.
    bool has_time = false;
    // Every member is visited, so a duplicate is found even after a valid "seenAt"; members with
    // other names are skipped.
    for (std::size_t k = 0; k < object.size(); ++k) {
      const auto& [name, member] = object[k];
      if (name != seen_at_member) continue;
      // Given twice in the file: the parsed object kept one, but remembers.
      if (has_time || object.was_repeated(k)) {
        return std::unexpected(json::data_error(json::duplicate_field(seen_at_member)));
      }
      has_time = true;
      VELQUIN_TRY_ASSIGN(out.seen_at, read_time(member));
    }
    return out;
  }
  if (value.is_array()) {
    const auto& items = value.as_array();
    // For example, a three-element array gives "invalid length 3, expected 1 element in sequence";
    // an empty array leaves seen_at empty.
    if (items.size() > 1) {
      return std::unexpected(
          json::data_error(json::invalid_length(items.size(), json::elements_in_sequence(1))));
    }
    if (items.size() == 1) {
      VELQUIN_TRY_ASSIGN(out.seen_at, read_time(items[0]));
    }
    return out;
  }
  // Any other JSON kind, such as a number or a bare string, is rejected as a wrong type.
  return std::unexpected(json::data_error(
      json::invalid_type(json::describe(value), json::struct_text("SessionSeen"))));
}

std::expected<Seen, json_store::IoError> Seen::open(const std::filesystem::path& scope_folder) {
  VELQUIN_TRY_ASSIGN(auto store, Store::open(scope_folder / "seen.json", SeenFile{}));
  return Seen(std::move(store));
}

std::optional<contract::Timestamp> Seen::stored_seen_at(std::string_view session_id) const {
  return store_.read([&](const SeenFile& file) -> std::optional<contract::Timestamp> {
    const auto found = file.sessions.find(session_id);
    if (found == file.sessions.end()) return std::nullopt;
    return found->second.seen_at;
  });
}

std::optional<contract::Timestamp> Seen::seen_at(
    std::string_view session_id, const std::optional<contract::Timestamp>& other) const {
  auto stored = stored_seen_at(session_id);
  if (!stored) return other;
  if (!other) return stored;
  // On equal times the stored value is returned.
  return *other > *stored ? other : stored;
}

std::expected<void, json_store::IoError> Seen::mark_seen(
    std::span<const contract::SessionId> session_ids, const contract::Timestamp& time) {
  return store_.update([&](SeenFile& file) {
    // Every id gets the same time, keyed by its text; an id listed twice is simply assigned twice.
    for (const auto& id : session_ids)
      file.sessions.insert_or_assign(id.text(), SessionSeen{time});
  });
}

}  // namespace quillow_server::seen

namespace quillow_server::json_store {

std::expected<seen::SeenFile, json::Error> PayloadFormat<seen::SeenFile>::read(
    const json::MemberList& members) {
  static constexpr json::Field fields[] = {{"sessions", json::Presence::required}};
  static constexpr json::RecordShape shape{
      .name = "SeenFile", .fields = fields, .unlisted = json::Unlisted::ignore};
  seen::SeenFile out;
  auto source = json::ValueSource::of_members(members);
  auto done = source.read_record(shape, [&](json::ValueSource& sessions, std::size_t) {
    // The callback runs once per key of the "sessions" object; the key arrives by value and is
    // moved into the map.
    return sessions.read_map([&](json::ValueSource& entry, std::string key) -> json::Status {
      VELQUIN_TRY_ASSIGN(auto seen, seen::read_session_seen(entry));
      // A repeated key: the later entry wins.
      out.sessions.insert_or_assign(std::move(key), std::move(seen));
      return {};
    });
  });
  VELQUIN_TRY(std::move(done));
  return out;
}

void PayloadFormat<seen::SeenFile>::write(const seen::SeenFile& payload, json::Writer& out) {
  out.key("sessions");
  out.begin_object();
  // The map is ordered by std::less<>, so entries are written in byte order of their keys.
  for (const auto& [id, entry] : payload.sessions) {
    out.key(id);
    out.begin_object();
    // An entry without a time is written as an empty object, which reads back as no time.
    if (entry.seen_at) {
      out.key("seenAt");
      out.string(entry.seen_at->text());
    }
    out.end_object();
  }
  out.end_object();
}

}  // namespace quillow_server::json_store
