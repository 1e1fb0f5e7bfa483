/*
 * Turns one transcript line into an artifact event, or none. from_line first checks for an event
 * marker, then reads the line's session id, timestamp and raw tool result. It reads the tool
 * result again through a ValueSource, first as a deletion and, when that fails or is not a
 * deletion, as a publication. Every shape also allows its array form, and URLs and timestamps pass
 * their contract checks while they are read. Any failure gives no event rather than an error.
 */
#include "artifact_history/event.hpp"

#include <cstring>

#include <expected>
#include <utility>

#include "artifact_history/scan.hpp"
#include "contract/validated.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/value.hpp"

namespace quillow_server::artifact_history::event {
namespace {

using json::Field;
using json::Presence;
using json::RecordShape;
using json::Unlisted;

// What the line itself holds; every other member is skipped unread.
struct ResultLine {
  std::string session_id;
  std::optional<contract::Timestamp> timestamp;
  // Kept as a parsed value so that the tool result can be read twice, once as a deletion and once
  // as a publication.
  json::Value tool_use_result;
};

constexpr Field kResultLineFields[] = {{"sessionId", Presence::required},
                                       {"timestamp", Presence::required},
                                       {"toolUseResult", Presence::required}};
constexpr RecordShape kResultLine{.name = "ResultLine",
                                  .fields = kResultLineFields,
                                  .unlisted = Unlisted::ignore,
                                  .array_form = true};

constexpr Field kDeleteResultFields[] = {{"artifact_delete", Presence::required}};
constexpr RecordShape kDeleteResult{.name = "DeleteResult",
                                    .fields = kDeleteResultFields,
                                    .unlisted = Unlisted::ignore,
                                    .array_form = true};

constexpr Field kDeletedFields[] = {{"deleted", Presence::required}, {"url", Presence::required}};
constexpr RecordShape kDeleted{
    .name = "Deleted", .fields = kDeletedFields, .unlisted = Unlisted::ignore, .array_form = true};

constexpr Field kPublishResultFields[] = {{"url", Presence::required},
                                          {"title", Presence::optional},
                                          {"seq", Presence::optional},
                                          {"version", Presence::optional},
                                          {"created_from_type", Presence::optional}};
constexpr RecordShape kPublishResult{.name = "PublishResult",
                                     .fields = kPublishResultFields,
                                     .unlisted = Unlisted::ignore,
                                     .array_form = true};

// The conversion of a validated string, as the record readers take it.
template <class T>
auto check_as() {
  // Turns the try_from result into the string error that the checked readers expect, keeping only
  // the error's text.
  return [](std::string text) -> std::expected<T, std::string> {
    auto value = T::try_from(std::move(text));
    if (!value) return std::unexpected(value.error().text());
    return std::move(*value);
  };
}

// Stores a value read, or passes its error on.
template <class T, class U>
json::Status put(std::expected<T, json::Error> read, U& into) {
  if (!read) return std::unexpected(std::move(read.error()));
  // Works for optional targets as well, since assigning the value fills them.
  into = std::move(*read);
  return {};
}

template <class Source>
json::Status put_url(Source& s, std::string& into) {
  // Stores the checked URL's text, not the ArtifactUrl, because events keep plain strings.
  auto url = s.template read_checked<contract::ArtifactUrl>(check_as<contract::ArtifactUrl>());
  if (!url) return std::unexpected(std::move(url.error()));
  into = std::move(*url).into_text();
  return {};
}

std::expected<ResultLine, json::Error> read_result_line(json::TextSource& src) {
  ResultLine out;
  auto done =
      src.read_record(kResultLine, [&](json::TextSource& s, std::size_t field) -> json::Status {
        switch (field) {
          case 0:
            return put(s.read_string(), out.session_id);
          case 1:
            return put(s.read_checked<contract::Timestamp>(check_as<contract::Timestamp>()),
                       out.timestamp);
          default:
            // The tool result is kept whole, whatever its JSON type.
            return put(s.read_value(), out.tool_use_result);
        }
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

struct DeleteRecord {
  bool deleted = false;
  std::string url;
};

std::expected<DeleteRecord, json::Error> read_delete_result(json::ValueSource& src) {
  DeleteRecord out;
  // artifact_delete is the only field, so the index is ignored; its value must itself be a Deleted
  // record.
  auto done = src.read_record(kDeleteResult, [&](json::ValueSource& s, std::size_t) {
    return s.read_record(kDeleted, [&](json::ValueSource& m, std::size_t field) -> json::Status {
      if (field == 0) return put(m.read_bool(), out.deleted);
      return put_url(m, out.url);
    });
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

struct PublishRecord {
  std::string url;
  std::optional<std::string> title;
  std::optional<std::int64_t> seq;
  std::optional<std::string> version;
  std::optional<bool> created_from_type;
};

std::expected<PublishRecord, json::Error> read_publish_result(json::ValueSource& src) {
  PublishRecord out;
  auto done =
      src.read_record(kPublishResult, [&](json::ValueSource& s, std::size_t field) -> json::Status {
        switch (field) {
          case 0:
            return put_url(s, out.url);
          case 1:
            return put(s.read_string(), out.title);
          case 2:
            // A number with a fraction or an exponent (2.0, 1e3) is no sequence number.
            return put(s.read_i64(), out.seq);
          case 3:
            return put(s.read_string(), out.version);
          default:
            return put(s.read_bool(), out.created_from_type);
        }
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

}  // namespace

const std::string& ArtifactEvent::url() const {
  // Both alternatives name their members alike, so one generic lambda serves either.
  return std::visit([](const auto& e) -> const std::string& { return e.url; }, value);
}

const contract::Timestamp& ArtifactEvent::timestamp() const {
  return std::visit([](const auto& e) -> const contract::Timestamp& { return e.timestamp; }, value);
}

void ArtifactEvent::keep_time_in_place() {
  const std::string& text = timestamp().text();
  // An empty or over-long text leaves time_size_ at 0, which time_text reads as not copied, so it
  // falls back to the timestamp itself.
  if (text.empty() || text.size() > time_bytes_.size()) {
    time_size_ = 0;
    return;
  }
  std::memcpy(time_bytes_.data(), text.data(), text.size());
  time_size_ = static_cast<std::uint8_t>(text.size());
}

const std::string& ArtifactEvent::session_id() const {
  return std::visit([](const auto& e) -> const std::string& { return e.session_id; }, value);
}

std::optional<ArtifactEvent> ArtifactEvent::from_line(std::string_view line) {
  // The byte search runs first, so lines without a marker are never parsed.
  if (!scan::has_event_marker(line)) return std::nullopt;
  auto result = json::read_document(line, [](json::TextSource& s) { return read_result_line(s); });
  if (!result) return std::nullopt;
  // timestamp is a required field, so a successful read has filled it.
  contract::Timestamp timestamp = std::move(*result->timestamp);

  json::ValueSource tool_result(result->tool_use_result, json::ValueSource::Repeats::merged);
  // A deletion needs deleted to be true. A record with deleted false, or a tool result that does
  // not fit the deletion shape, falls through to the publication reading of the same value.
  if (auto deletion = read_delete_result(tool_result); deletion && deletion->deleted) {
    return ArtifactEvent{
        Deleted{std::move(deletion->url), std::move(timestamp), std::move(result->session_id)}};
  }
  auto publication = read_publish_result(tool_result);
  if (!publication) return std::nullopt;
  std::int64_t seq = 0;
  // A present seq is used whatever its value; without one, created_from_type true stands for seq
  // 1, and anything else gives no event.
  if (publication->seq) {
    seq = *publication->seq;
  } else if (publication->created_from_type == true) {
    seq = 1;
  } else {
    return std::nullopt;
  }
  std::optional<std::string> title = std::move(publication->title);
  // An empty title is dropped, so the event compares equal to one without a title.
  if (title && title->empty()) title.reset();
  return ArtifactEvent{Published{std::move(publication->url), std::move(timestamp),
                                 std::move(result->session_id), std::move(title),
                                 std::move(publication->version), seq}};
}

}  // namespace quillow_server::artifact_history::event
