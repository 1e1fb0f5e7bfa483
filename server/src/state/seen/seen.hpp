#pragma once

// When the user last looked at each session of one scope, through the web
// client: "seen.json" in the scope folder.
//
//   {
//     "v": 1,
//     "sessions": {
//       "local_…": {
//         "seenAt": "2024-05-01T10:00:00.000Z"
//       },
//       "local_…": {}
//     }
//   }
//
// Keys are any member names (not checked as session ids) and are kept and
// written in byte order. A key given twice keeps its later value.

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "contract/timestamp.hpp"
#include "contract/validated.hpp"
#include "json/record.hpp"
#include "json_store/io_error.hpp"
#include "json_store/store.hpp"

namespace quillow_server::seen {

// One session's entry. Read from an object ("seenAt" missing or null: no
// time; given twice: "duplicate field `seenAt`"; other members skipped) or
// an array ([] no time, [t] that time, longer: "invalid length n, expected 1
// element in sequence"); anything else "invalid type: …, expected struct
// SessionSeen". Written as {} or {"seenAt": …}.
struct SessionSeen {
  std::optional<contract::Timestamp> seen_at;
  friend bool operator==(const SessionSeen&, const SessionSeen&) = default;
};

// The payload: "sessions", required.
struct SeenFile {
  std::map<std::string, SessionSeen, std::less<>> sessions;
  friend bool operator==(const SeenFile&, const SeenFile&) = default;
};

}  // namespace quillow_server::seen

namespace quillow_server::json_store {

template <>
struct PayloadFormat<seen::SeenFile> {
  static std::expected<seen::SeenFile, json::Error> read(const json::MemberList& members);
  static void write(const seen::SeenFile& payload, json::Writer& out);
};

}  // namespace quillow_server::json_store

namespace quillow_server::seen {

class Seen {
 public:
  // Opens "seen.json" in `scope_folder`; a missing file gives no sessions
  // and creates nothing. Errors as json_store::JsonStore::open.
  static std::expected<Seen, json_store::IoError> open(const std::filesystem::path& scope_folder);

  // The stored time of `session_id`, or none (no entry, or an entry without
  // time). Takes the store's lock.
  std::optional<contract::Timestamp> stored_seen_at(std::string_view session_id) const;

  // The later of the stored time and `other` (texts compared byte by byte);
  // the one present when only one is; none when neither. Takes the lock.
  std::optional<contract::Timestamp> seen_at(std::string_view session_id,
                                             const std::optional<contract::Timestamp>& other) const;

  // Sets the entry of every id in `session_ids` to `time` (adding or
  // replacing) and rewrites the file, also for an empty list. On a write
  // error nothing changes. Takes the lock across the write.
  std::expected<void, json_store::IoError> mark_seen(
      std::span<const contract::SessionId> session_ids, const contract::Timestamp& time);

 private:
  using Store = json_store::JsonStore<SeenFile>;
  explicit Seen(Store store) : store_(std::move(store)) {}
  Store store_;
};

// Reads one entry of "sessions" (see SessionSeen).
std::expected<SessionSeen, json::Error> read_session_seen(json::ValueSource& source);

}  // namespace quillow_server::seen
