/*
 * Converts activity log entries to and from JSON and sends every append through one writer thread.
 * read_stored checks id, at and kind by hand on the parsed object and leaves the other members to
 * read_event, which reads the variant that kind names; write_stored writes kind, the event's
 * fields, then id and at. ActivityLog owns a Writer whose thread takes all queued entries, appends
 * them in one store update, trims the oldest past max_entries and hands the same outcome to each
 * entry's callback. append waits for that callback; recent reads the store newest first, filtered
 * by scope or excluded sessions.
 */
#include "activity/activity.hpp"

#include <array>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "expected/expected.hpp"
#include "json/describe.hpp"
#include "json/writer.hpp"

namespace quillow_server::activity {
namespace {

using json::Status;

// A word's position is its variant number: write_stored indexes this array with the event's
// variant index, and read_event maps 0 to 3 onto SessionStatus, RequestStarted, FavoriteChanged
// and CommentDeleted, so the words, the switch and the variant must keep one order.
constexpr std::array<std::string_view, 4> kinds = {"session.status", "request.started",
                                                   "favorite.changed", "comment.deleted"};
// Paired by position with status_words: read_enum returns an index into those words, which is
// mapped back through this array.
constexpr std::array<contract::ActivityEntryStatus, 3> statuses = {
    contract::ActivityEntryStatus::running, contract::ActivityEntryStatus::waiting,
    contract::ActivityEntryStatus::idle};

// The words of contract::ActivityEntryStatus, in the order of statuses.
std::span<const std::string_view> status_words() {
  // Built once, on first use; the returned span points into this static array, so it stays valid
  // for every caller.
  static const std::array<std::string_view, 3> words = {contract::to_word(statuses[0]),
                                                        contract::to_word(statuses[1]),
                                                        contract::to_word(statuses[2])};
  return words;
}

// T only picks the expected type; the message always becomes a data error.
template <class T>
std::expected<T, json::Error> fail(std::string message) {
  return std::unexpected(json::data_error(std::move(message)));
}

std::expected<std::string, json::Error> string_of(json::ValueSource& s) {
  return s.read_string();
}

// The variant number named by a "kind" value.
std::expected<std::size_t, json::Error> kind_index(const json::Value& kind) {
  if (kind.is_string()) {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (kind.as_string() == kinds[i]) return i;
    }
    return fail<std::size_t>(json::unknown_variant(kind.as_string(), kinds));
  }
  // A signed integer counts as an index only when as_u64 yields a value; otherwise it falls
  // through to the wrong-type error below rather than the bad-index one.
  if (kind.kind() == json::Value::Kind::unsigned_integer ||
      (kind.kind() == json::Value::Kind::integer && kind.as_u64())) {
    const auto index = kind.as_u64();
    if (index && *index < kinds.size()) return static_cast<std::size_t>(*index);
    return fail<std::size_t>(json::invalid_value(json::describe(kind), "variant index 0 <= i < 4"));
  }
  return fail<std::size_t>(
      json::invalid_type(json::describe(kind), json::expect::variant_identifier));
}

// The members are the entry's object minus id, at and kind; each field callback receives f, the
// position of the member's name in that case's fields array.
std::expected<Happened, json::Error> read_event(std::size_t kind, const json::MemberList& members) {
  auto source = json::ValueSource::of_members(members);
  std::optional<Happened> out;
  // Unlisted members are ignored, so fields belonging to another kind do not fail the entry.
  const auto record = [&](std::string_view name, std::span<const json::Field> fields,
                          auto&& field) -> Status {
    const json::RecordShape shape{
        .name = name, .fields = fields, .unlisted = json::Unlisted::ignore};
    return source.read_record(shape, field);
  };
  // The returned reader holds a reference to `into`, so it must run while that string is alive;
  // every use calls it at once.
  const auto text_into = [](std::string& into) {
    return [&into](json::ValueSource& s) -> Status { return json::store(string_of(s), into); };
  };
  Status done;
  switch (kind) {
    case 0: {
      static constexpr json::Field fields[] = {{"cliSessionId", json::Presence::required},
                                               {"status", json::Presence::required}};
      Happened::SessionStatus event;
      // Only two fields are listed, so any f other than 0 is "status", whose word index is mapped
      // through statuses.
      done = record("SessionStatus", fields, [&](json::ValueSource& s, std::size_t f) -> Status {
        if (f == 0) return text_into(event.cli_session_id)(s);
        VELQUIN_TRY_ASSIGN(const std::size_t word, s.read_enum(status_words()));
        event.status = statuses[word];
        return {};
      });
      out.emplace(Happened{std::move(event)});
      break;
    }
    case 1: {
      static constexpr json::Field fields[] = {{"cliSessionId", json::Presence::required},
                                               {"text", json::Presence::optional},
                                               {"promptId", json::Presence::optional}};
      Happened::RequestStarted event;
      done = record("RequestStarted", fields, [&](json::ValueSource& s, std::size_t f) -> Status {
        if (f == 0) return text_into(event.cli_session_id)(s);
        // Both optional fields share one store call: f of 1 is "text", anything else "promptId";
        // an absent one leaves its member as default-constructed.
        return json::store(string_of(s), f == 1 ? event.text : event.prompt_id);
      });
      out.emplace(Happened{std::move(event)});
      break;
    }
    case 2: {
      static constexpr json::Field fields[] = {{"scope", json::Presence::required},
                                               {"sessionId", json::Presence::required},
                                               {"favorite", json::Presence::required}};
      Happened::FavoriteChanged event;
      done = record("FavoriteChanged", fields, [&](json::ValueSource& s, std::size_t f) -> Status {
        if (f == 0) return text_into(event.scope)(s);
        if (f == 1) return text_into(event.session_id)(s);
        return json::store(s.read_bool(), event.favorite);
      });
      out.emplace(Happened{std::move(event)});
      break;
    }
    // kind_index only lets indexes below 4 through, so this branch is index 3, CommentDeleted.
    default: {
      static constexpr json::Field fields[] = {{"scope", json::Presence::required},
                                               {"target", json::Presence::required},
                                               {"body", json::Presence::required}};
      std::string scope;
      std::string body;
      std::optional<contract::ItemTarget> target;
      done = record("CommentDeleted", fields, [&](json::ValueSource& s, std::size_t f) -> Status {
        if (f == 0) return text_into(scope)(s);
        if (f == 2) return text_into(body)(s);
        return json::store(contract::read_from<contract::ItemTarget>(s), target);
      });
      // Only here is out filled conditionally: target stays empty when the record failed, and
      // dereferencing it then would be invalid.
      if (done) {
        out.emplace(Happened{
            Happened::CommentDeleted{std::move(scope), std::move(*target), std::move(body)}});
      }
      break;
    }
  }
  // Returns the record's error before out is read; on success every case has filled out.
  VELQUIN_TRY(std::move(done));
  return std::move(*out);
}

// A missing value is written as null rather than left out, so the key is always present.
void optional_string(json::Writer& out, std::string_view key, const std::optional<std::string>& v) {
  out.key(key);
  if (v) {
    out.string(*v);
  } else {
    out.null();
  }
}

}  // namespace

// Handles id, at and kind itself instead of through a record shape, because id and at are typed
// values and kind decides which fields the rest must have.
std::expected<Stored, json::Error> read_stored(json::ValueSource& source) {
  const json::Value* value = source.value();
  // A missing value is described with json::found_map in the wrong-type error.
  if (value == nullptr || !value->is_object()) {
    const std::string found =
        value == nullptr ? std::string(json::found_map) : json::describe(*value);
    return fail<Stored>(json::invalid_type(found, json::struct_text("Stored")));
  }
  std::optional<json::Uuid> id;
  std::optional<contract::Timestamp> at;
  json::MemberList kept;
  const json::Value* kind = nullptr;
  bool kind_twice = false;
  // A member given twice in the file was merged by the parser, which
  // remembers it: such a member is refused as if its second copy were met.
  const json::Object& object = value->as_object();
  for (std::size_t k = 0; k < object.size(); ++k) {
    const auto& [name, member] = object[k];
    const bool repeated = object.was_repeated(k);
    if (name == "id") {
      // Refused when met a second time in the loop or when the parser marked it as merged from two
      // copies.
      if (id || repeated) return fail<Stored>(json::duplicate_field("id"));
      json::ValueSource s(member);
      VELQUIN_TRY_ASSIGN(id, s.read_uuid());
    } else if (name == "at") {
      if (at || repeated) return fail<Stored>(json::duplicate_field("at"));
      if (!member.is_string()) {
        return fail<Stored>(json::invalid_type(json::describe(member), json::expect::string));
      }
      // A string that is not a valid timestamp fails with the parser's own message as a data
      // error.
      auto read = contract::Timestamp::try_from(member.as_string());
      if (!read) return fail<Stored>(read.error().text());
      at = std::move(*read);
    } else if (name == "kind") {
      // The event is read only once the entry has ended, after "id" and "at"
      // are known to be there; a second "kind" is reported then.
      if (kind != nullptr || repeated) kind_twice = true;
      if (kind == nullptr) kind = &member;
    } else {
      // A repeated member is added twice so that read_event's record reader meets both copies,
      // which is how the merged duplicate is refused there.
      kept.emplace_back(name, member);
      if (repeated) kept.emplace_back(name, member);
    }
  }
  // Missing members are reported before a duplicate kind, in this order: an entry lacking both id
  // and kind reports "id".
  if (!id) return fail<Stored>(json::missing_field("id"));
  if (!at) return fail<Stored>(json::missing_field("at"));
  if (kind == nullptr) return fail<Stored>(json::missing_field("kind"));
  if (kind_twice) return fail<Stored>(json::duplicate_field("kind"));
  VELQUIN_TRY_ASSIGN(const std::size_t index, kind_index(*kind));
  VELQUIN_TRY_ASSIGN(Happened happened, read_event(index, kept));
  return Stored{std::move(happened), *id, std::move(*at)};
}

// Writes kind first and id and at last; read_stored accepts these members in any order.
void write_stored(const Stored& entry, json::Writer& out) {
  out.begin_object();
  out.key("kind");
  // Relies on kinds following the variant's alternative order.
  out.string(kinds[entry.happened.event.index()]);
  std::visit(
      [&](const auto& event) {
        using T = std::decay_t<decltype(event)>;
        if constexpr (std::is_same_v<T, Happened::SessionStatus>) {
          out.key("cliSessionId");
          out.string(event.cli_session_id);
          out.key("status");
          out.string(contract::to_word(event.status));
        } else if constexpr (std::is_same_v<T, Happened::RequestStarted>) {
          out.key("cliSessionId");
          out.string(event.cli_session_id);
          // Absent optional strings are written as null; read_event reads them back into the same
          // optional members.
          optional_string(out, "text", event.text);
          optional_string(out, "promptId", event.prompt_id);
        } else if constexpr (std::is_same_v<T, Happened::FavoriteChanged>) {
          out.key("scope");
          out.string(event.scope);
          out.key("sessionId");
          out.string(event.session_id);
          out.key("favorite");
          out.boolean(event.favorite);
        } else {
          out.key("scope");
          out.string(event.scope);
          out.key("target");
          contract::write(out, event.target);
          out.key("body");
          out.string(event.body);
        }
      },
      entry.happened.event);
  out.key("id");
  out.string(entry.id.to_string());
  out.key("at");
  out.string(entry.at.text());
  out.end_object();
}

// The log's one writer: a thread of its own that takes every entry queued
// while it wrote and writes them in one rewrite of the file (and one flush to
// disk). Hook posts arrive by the thousand a second in a burst; written one
// by one, each on the thread that served it, they stalled every connection
// of that thread behind the disk.
class ActivityLog::Writer {
 public:
  explicit Writer(json_store::JsonStore<ActivityFile> opened)
      : store(std::move(opened)), thread_([this] { run(); }) {}

  // run only returns once the queue is empty, so entries queued before destruction are written and
  // their callbacks called before join returns.
  ~Writer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_one();
    thread_.join();
  }

  // Example: after an entry stamped 1005 ms is queued, one stamped 1004 ms is stored at 1005 ms;
  // last_at_ then stays 1005.
  void queue(Stored entry, Written done) {
    {
      std::lock_guard lock(mutex_);
      // Entries are stamped just before they are queued, so two threads can
      // queue theirs a millisecond out of step: an entry never takes a time
      // before the one queued ahead of it, and the log's times follow its
      // order.
      if (last_at_ && entry.at < *last_at_) entry.at = *last_at_;
      last_at_ = entry.at;
      waiting_.push_back({std::move(entry), std::move(done)});
    }
    // Notified after the lock is released, so the woken thread can take the mutex at once.
    queued_.notify_one();
  }

  json_store::JsonStore<ActivityFile> store;

 private:
  struct Waiting {
    Stored entry;
    Written done;
  };

  // Each pass moves the whole queue into batch under the lock, then writes outside it, so queue
  // never waits on the disk.
  void run() {
    std::vector<Waiting> batch;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        queued_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        // With stopping_ set but entries still waiting, the predicate lets the batch be written
        // first; the next pass finds the queue empty and returns.
        if (waiting_.empty()) return;  // stopping, and everything is written
        batch.swap(waiting_);
      }
      auto written = store.update([&](ActivityFile& file) {
        for (auto& waiting : batch)
          file.entries.push_back(std::move(waiting.entry));
        // New entries go to the end, so the oldest are dropped: with max_entries already stored
        // and 3 new ones appended, excess is 3 and the first three go.
        if (file.entries.size() > max_entries) {
          const auto excess = static_cast<std::ptrdiff_t>(file.entries.size() - max_entries);
          file.entries.erase(file.entries.begin(), file.entries.begin() + excess);
        }
      });
      // Every callback of the batch gets the same outcome, on this thread; a callback that blocks
      // delays the next batch.
      for (auto& waiting : batch)
        waiting.done(written);
      batch.clear();
    }
  }

  std::mutex mutex_;
  std::optional<contract::Timestamp> last_at_;  // of the entry queued last
  std::condition_variable queued_;
  std::vector<Waiting> waiting_;
  bool stopping_ = false;
  std::thread thread_;  // last: started once everything it uses is made
};

// A failed store open is returned before any Writer, and so any thread, is made.
std::expected<ActivityLog, json_store::IoError> ActivityLog::open(std::filesystem::path path) {
  VELQUIN_TRY_ASSIGN(auto store,
                     json_store::JsonStore<ActivityFile>::open(std::move(path), ActivityFile{}));
  return ActivityLog(std::make_unique<Writer>(std::move(store)));
}

ActivityLog::ActivityLog(std::unique_ptr<Writer> writer) : writer_(std::move(writer)) {}
// Defaulted here, where Writer is a complete type, which destroying the unique_ptr requires.
ActivityLog::ActivityLog(ActivityLog&&) noexcept = default;
ActivityLog& ActivityLog::operator=(ActivityLog&&) noexcept = default;
ActivityLog::~ActivityLog() = default;

// Returns at once; done runs later on the writer thread with the outcome of the batch this entry
// was written in.
void ActivityLog::append_then(Stored entry, Written done) {
  writer_->queue(std::move(entry), std::move(done));
}

// Blocks the calling thread until the batch holding this entry was written, and returns that
// batch's outcome.
std::expected<void, json_store::IoError> ActivityLog::append(Stored entry) {
  // Shared with the writer: it may still be finishing the call that told us
  // when this thread has already gone on.
  auto written = std::make_shared<std::promise<std::expected<void, json_store::IoError>>>();
  auto result = written->get_future();
  append_then(std::move(entry), [written](std::expected<void, json_store::IoError> outcome) {
    written->set_value(std::move(outcome));
  });
  return result.get();
}

// Walks the entries from newest to oldest. Session events are dropped when their CLI session id is
// in excluded; favorite and comment events are kept only for scope_key.
std::vector<contract::ActivityEntry> ActivityLog::recent(
    std::string_view scope_key, const std::unordered_map<std::string, std::string>& desktop_ids,
    const std::unordered_set<std::string>& excluded) const {
  // An unmapped CLI session gives nullopt, so the entry's session id is null rather than the CLI
  // id.
  const auto desktop_id = [&](const std::string& cli) -> std::optional<std::string> {
    const auto found = desktop_ids.find(cli);
    if (found == desktop_ids.end()) return std::nullopt;
    return found->second;
  };
  return writer_->store.read([&](const ActivityFile& file) {
    std::vector<contract::ActivityEntry> out;
    out.reserve(file.entries.size());
    for (auto it = file.entries.rbegin(); it != file.entries.rend(); ++it) {
      const Stored& entry = *it;
      std::visit(
          [&](const auto& event) {
            using T = std::decay_t<decltype(event)>;
            if constexpr (std::is_same_v<T, Happened::SessionStatus>) {
              if (excluded.contains(event.cli_session_id)) return;
              out.emplace_back(contract::ActivityEntrySessionStatus{
                  .at = entry.at,
                  .id = entry.id,
                  .session_id = desktop_id(event.cli_session_id),
                  .status = event.status});
            } else if constexpr (std::is_same_v<T, Happened::RequestStarted>) {
              if (excluded.contains(event.cli_session_id)) return;
              out.emplace_back(contract::ActivityEntryRequestStarted{
                  .at = entry.at,
                  .id = entry.id,
                  .prompt_id = event.prompt_id,
                  .session_id = desktop_id(event.cli_session_id),
                  .text = event.text});
            } else if constexpr (std::is_same_v<T, Happened::FavoriteChanged>) {
              if (event.scope != scope_key) return;
              out.emplace_back(
                  contract::ActivityEntryFavoriteChanged{.at = entry.at,
                                                         .favorite = event.favorite,
                                                         .id = entry.id,
                                                         .session_id = event.session_id});
            } else {
              if (event.scope != scope_key) return;
              out.emplace_back(contract::ActivityEntryCommentDeleted{
                  .at = entry.at, .body = event.body, .id = entry.id, .target = event.target});
            }
          },
          entry.happened.event);
    }
    return out;
  });
}

}  // namespace quillow_server::activity

namespace quillow_server::json_store {

// Only "entries" is required and other members are ignored; each element goes through read_stored
// and is appended to out.entries, and the record's error is returned before out.
std::expected<activity::ActivityFile, json::Error> PayloadFormat<activity::ActivityFile>::read(
    const json::MemberList& members) {
  static constexpr json::Field fields[] = {{"entries", json::Presence::required}};
  static constexpr json::RecordShape shape{
      .name = "ActivityFile", .fields = fields, .unlisted = json::Unlisted::ignore};
  activity::ActivityFile out;
  auto source = json::ValueSource::of_members(members);
  auto done = source.read_record(shape, [&](json::ValueSource& entries, std::size_t) {
    return entries.read_list([&](json::ValueSource& element, std::size_t) -> json::Status {
      return json::append(activity::read_stored(element), out.entries);
    });
  });
  VELQUIN_TRY(std::move(done));
  return out;
}

// Writes only the entries member; the enclosing object is not opened here.
void PayloadFormat<activity::ActivityFile>::write(const activity::ActivityFile& payload,
                                                  json::Writer& out) {
  out.key("entries");
  out.begin_array();
  for (const auto& entry : payload.entries)
    activity::write_stored(entry, out);
  out.end_array();
}

}  // namespace quillow_server::json_store
