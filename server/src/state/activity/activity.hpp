#pragma once

// The activity log: the system's short memory of what happened to the
// user's sessions, across every account: "activity.json" in the data
// directory, oldest entry first, at most the newest 500 entries.
//
// One entry in the file holds the event's members beside "id" and "at", in
// this order (not alphabetical):
//   "session.status":   kind, cliSessionId, status, id, at
//   "request.started":  kind, cliSessionId, text, promptId, id, at
//   "favorite.changed": kind, scope, sessionId, favorite, id, at
//   "comment.deleted":  kind, scope, target, body, id, at
// "text" and "promptId" are always written (null when none) and may be
// missing or null when read. String members are taken as any string.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "contract/comments.hpp"
#include "contract/sessions.hpp"
#include "json/record.hpp"
#include "json/uuid.hpp"
#include "json_store/io_error.hpp"
#include "json_store/store.hpp"

namespace quillow_server::activity {

// What happened; the variants in this order are numbered 0 to 3 (a file may
// name the kind by that number).
struct Happened {
  // A Claude Code session's status changed.
  struct SessionStatus {
    std::string cli_session_id;
    contract::ActivityEntryStatus status{};
    friend bool operator==(const SessionStatus&, const SessionStatus&) = default;
  };
  // A request (prompt) started in a Claude Code session.
  struct RequestStarted {
    std::string cli_session_id;
    std::optional<std::string> text;       // the prompt's first line
    std::optional<std::string> prompt_id;  // Claude Code's id of the prompt
    friend bool operator==(const RequestStarted&, const RequestStarted&) = default;
  };
  // A session was made, or unmade, a favorite.
  struct FavoriteChanged {
    std::string scope;  // "<account UUID>/<organisation UUID>", lower case
    std::string session_id;
    bool favorite = false;
    friend bool operator==(const FavoriteChanged&, const FavoriteChanged&) = default;
  };
  // A comment was deleted.
  struct CommentDeleted {
    std::string scope;
    contract::ItemTarget target;
    std::string body;
    friend bool operator==(const CommentDeleted&, const CommentDeleted&) = default;
  };

  std::variant<SessionStatus, RequestStarted, FavoriteChanged, CommentDeleted> event;
  friend bool operator==(const Happened&, const Happened&) = default;
};

// One entry of the log.
struct Stored {
  Happened happened;
  json::Uuid id;           // a random version-4 UUID given when recorded
  contract::Timestamp at;  // when recorded
  friend bool operator==(const Stored&, const Stored&) = default;
};

// The payload: "entries", oldest first.
struct ActivityFile {
  std::vector<Stored> entries;
  friend bool operator==(const ActivityFile&, const ActivityFile&) = default;
};

// The most entries the log keeps.
inline constexpr std::size_t max_entries = 500;

// Reads one entry from a value of the file (an object; "id" and "at" read as
// met, the event's members buffered and read once the object has ended).
std::expected<Stored, json::Error> read_stored(json::ValueSource& source);
// Writes one entry in the member order above.
void write_stored(const Stored& entry, json::Writer& out);

}  // namespace quillow_server::activity

namespace quillow_server::json_store {

template <>
struct PayloadFormat<activity::ActivityFile> {
  static std::expected<activity::ActivityFile, json::Error> read(const json::MemberList& members);
  static void write(const activity::ActivityFile& payload, json::Writer& out);
};

}  // namespace quillow_server::json_store

namespace quillow_server::activity {

class ActivityLog {
 public:
  // Told once an entry is in the file, or why it is not.
  using Written = std::move_only_function<void(std::expected<void, json_store::IoError>)>;

  // Opens the log file at `path` (the data directory's "activity.json"); a
  // missing file gives an empty log and creates nothing. Errors as
  // json_store::JsonStore::open; the server does not start without its log.
  // Starts the log's writer thread.
  static std::expected<ActivityLog, json_store::IoError> open(std::filesystem::path path);

  ActivityLog(ActivityLog&&) noexcept;
  ActivityLog& operator=(ActivityLog&&) noexcept;
  // Writes what is still queued, then ends the writer thread.
  ~ActivityLog();

  // Queues `entry` (complete: event, id and time) for the log's one writer
  // and returns at once; `done` is called on the writer's thread once the
  // entry is in the file (or with the write's error). The writer takes every
  // entry that arrived while it was writing as one batch: it adds them in the
  // order they were queued (an entry stamped before the one queued ahead of
  // it takes that one's time), drops the oldest entries beyond 500 (all at once,
  // for a file that held more), and rewrites the file once. On a write error
  // the log and file stay as they were and every entry of the batch is told.
  // Any thread; never blocks on the disk, so an I/O thread may call it.
  void append_then(Stored entry, Written done);

  // append_then, waiting until the entry is written: for threads that may
  // block (the blocking pool, tests).
  std::expected<void, json_store::IoError> append(Stored entry);

  // The entries that concern one scope, newest first by file position ("at"
  // is not compared), as payload records:
  //  - session.status and request.started: dropped when their Claude Code
  //    session id is in `excluded` (a session of another scope); otherwise
  //    "sessionId" is `desktop_ids`' value for it, or null;
  //  - favorite.changed and comment.deleted: kept only when their "scope" is
  //    `scope_key` byte for byte.
  // Only entries already in the file are listed. Converts under the store's
  // lock. Never fails (a poisoned lock is fatal).
  std::vector<contract::ActivityEntry> recent(
      std::string_view scope_key, const std::unordered_map<std::string, std::string>& desktop_ids,
      const std::unordered_set<std::string>& excluded) const;

 private:
  class Writer;
  explicit ActivityLog(std::unique_ptr<Writer> writer);
  std::unique_ptr<Writer> writer_;
};

}  // namespace quillow_server::activity
