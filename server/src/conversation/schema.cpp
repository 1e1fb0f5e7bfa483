/*
 * Reads one JSON line of a conversation transcript into an Entry. Each record is described by a
 * constant field table, and read_record passes its callback the index of the member's field in
 * that table, so every switch below must follow the table's order. An entry nests an optional
 * origin, message and attachment. A message's content is either a string or a list of blocks, and
 * each block's variant is chosen by its "type" member wherever that member stands.
 */
#include "conversation/schema.hpp"

#include <utility>

#include "json/describe.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"

namespace quillow_server::conversation::schema {
namespace {

using json::Error;
using json::Field;
using json::Presence;
using json::RecordShape;
using json::Status;
using json::TextSource;
using json::Unlisted;

// The one message reported for any data error inside content, whether the content has the wrong
// JSON type or one of its blocks fails.
constexpr std::string_view kContentMismatch =
    "data did not match any variant of untagged enum Content";

constexpr Field kOriginFields[] = {{"kind", Presence::required}};
constexpr RecordShape kOrigin{
    .name = "Origin", .fields = kOriginFields, .unlisted = Unlisted::ignore};

constexpr Field kMessageFields[] = {{"id", Presence::optional}, {"content", Presence::required}};
constexpr RecordShape kMessage{
    .name = "Message", .fields = kMessageFields, .unlisted = Unlisted::ignore};

constexpr Field kAttachmentFields[] = {
    {"type", Presence::required}, {"prompt", Presence::optional}, {"origin", Presence::optional}};
constexpr RecordShape kAttachment{
    .name = "Attachment", .fields = kAttachmentFields, .unlisted = Unlisted::ignore};

// Listing "type" as required keeps it at index 0, where both block readers skip its value because
// the first pass has already read it.
constexpr Field kTextFields[] = {{"type", Presence::required}, {"text", Presence::required}};
constexpr RecordShape kText{.name = "Text", .fields = kTextFields, .unlisted = Unlisted::ignore};

constexpr Field kToolUseFields[] = {{"type", Presence::required},
                                    {"id", Presence::optional},
                                    {"name", Presence::required},
                                    {"input", Presence::required}};
constexpr RecordShape kToolUse{
    .name = "ToolUse", .fields = kToolUseFields, .unlisted = Unlisted::ignore};

// Indices 0 to 10 of this table are the cases of read_entry_record's switch; inserting or moving a
// field shifts every later case.
constexpr Field kEntryFields[] = {{"uuid", Presence::required},
                                  {"parentUuid", Presence::optional},
                                  {"logicalParentUuid", Presence::optional},
                                  {"isSidechain", Presence::defaulted},
                                  {"isMeta", Presence::defaulted},
                                  {"type", Presence::required},
                                  {"timestamp", Presence::optional},
                                  {"promptId", Presence::optional},
                                  {"origin", Presence::optional},
                                  {"message", Presence::optional},
                                  {"attachment", Presence::optional}};
constexpr RecordShape kEntry{.name = "Entry", .fields = kEntryFields, .unlisted = Unlisted::ignore};

// Only the "kind" string is kept; any other member of an origin is ignored by the shape.
std::expected<Origin, Error> read_origin(TextSource& src) {
  Origin out;
  auto done = src.read_record(
      kOrigin, [&](TextSource& s, std::size_t) { return json::store(s.read_string(), out.kind); });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

// A block is an object whose "type" member, wherever it stands, selects the
// variant. Its members are first taken unbuilt to find the type (a tool
// result's large content is only skipped), then text and tool-use blocks are
// read again as their own records from the block's text.
Status read_block(TextSource& src, std::vector<Block>& out) {
  json::Reader& reader = src.reader();
  auto next = reader.peek();
  if (!next) return std::unexpected(std::move(next.error()));
  if (*next != json::Reader::Next::object) {
    return std::unexpected(reader.invalid_type("internally tagged enum Block"));
  }
  // The block's starting offset and remaining nesting depth are saved so that its text can be read
  // a second time under the same depth limit.
  const std::size_t start = reader.offset();
  const std::size_t depth = reader.depth_left();
  if (auto begin = reader.begin_object(); !begin) return begin;
  std::optional<std::string> type;
  for (;;) {
    auto key = reader.next_member();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    if (**key == "type") {
      // A second "type" member is refused rather than overwriting the first.
      if (type) return std::unexpected(reader.error_here(json::duplicate_field("type")));
      auto word = reader.read_string();
      if (!word) return std::unexpected(std::move(word.error()));
      type.emplace(*word);
    } else if (auto skipped = reader.skip_value(); !skipped) {
      return skipped;
    }
  }
  if (auto end = reader.end_object(); !end) return end;
  // The type is only certain after the closing brace, so the variant is chosen only once the whole
  // object has been consumed.
  if (!type) return std::unexpected(reader.error_here(json::missing_field("type")));

  if (*type == "image") {
    out.push_back(Block{Block::Image{}});
    return {};
  }
  // Any other type, tool_result among them, becomes Other and its members are discarded.
  if (*type != "text" && *type != "tool_use") {
    out.push_back(Block{Block::Other{}});
    return {};
  }
  // The outer reader has already passed the block. This second reader covers only the block's
  // bytes, from start up to the offset after its closing brace, so reading them again leaves the
  // outer reader where it is.
  json::Reader again(reader.text().substr(start, reader.offset() - start), depth);
  TextSource block_src(again);
  if (*type == "text") {
    Block::Text text;
    auto done = block_src.read_record(kText, [&](TextSource& s, std::size_t field) -> Status {
      if (field == 0) return s.skip();
      return json::store(s.read_string(), text.text);
    });
    if (!done) return done;
    out.push_back(Block{std::move(text)});
    return {};
  }
  Block::ToolUse use;
  auto done = block_src.read_record(kToolUse, [&](TextSource& s, std::size_t field) -> Status {
    switch (field) {
      case 0:
        return s.skip();
      case 1:
        return json::store(s.read_string(), use.id);
      case 2:
        return json::store(s.read_string(), use.name);
      default:
        return json::store(s.read_value(), use.input);
    }
  });
  if (!done) return done;
  out.push_back(Block{std::move(use)});
  return {};
}

// Content is plain text or a list of blocks, told apart by the JSON type.
std::expected<Content, Error> read_content(TextSource& src) {
  auto next = src.reader().peek();
  if (!next) return std::unexpected(std::move(next.error()));
  if (*next == json::Reader::Next::string) {
    auto text = src.read_string();
    if (!text) return std::unexpected(std::move(text.error()));
    return Content(std::move(*text));
  }
  // Neither a string nor an array: the error points at the peeked value and carries the
  // untagged-enum message.
  if (*next != json::Reader::Next::array) {
    return std::unexpected(src.reader().error_at_peek(kContentMismatch, json::ErrorKind::data));
  }
  std::vector<Block> blocks;
  auto done = src.read_list([&](TextSource& s, std::size_t) { return read_block(s, blocks); });
  if (!done) {
    Error error = std::move(done.error());
    // Only data-kind errors raised by the blocks take the common message; errors of other kinds
    // keep their own message, and only the message is replaced.
    if (error.kind == json::ErrorKind::data) error.message = kContentMismatch;
    return std::unexpected(std::move(error));
  }
  return Content(std::move(blocks));
}

std::expected<Message, Error> read_message(TextSource& src) {
  Message out;
  auto done = src.read_record(kMessage, [&](TextSource& s, std::size_t field) -> Status {
    if (field == 0) return json::store(s.read_string(), out.id);
    return json::store(read_content(s), out.content);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

std::expected<Attachment, Error> read_attachment(TextSource& src) {
  Attachment out;
  auto done = src.read_record(kAttachment, [&](TextSource& s, std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::store(s.read_string(), out.type);
      case 1:
        return json::store(s.read_string(), out.prompt);
      default:
        // The optional origin is read as its own record, which needs only a "kind".
        return json::store(read_origin(s), out.origin);
    }
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

std::expected<Entry, Error> read_entry_record(TextSource& src) {
  Entry out;
  auto done = src.read_record(kEntry, [&](TextSource& s, std::size_t field) -> Status {
    switch (field) {
      case 0:
        return json::store(s.read_string(), out.uuid);
      case 1:
        return json::store(s.read_string(), out.parent_uuid);
      case 2:
        return json::store(s.read_string(), out.logical_parent_uuid);
      case 3:
        // The two defaulted flags must be JSON booleans whenever they are present.
        return json::store(s.read_bool(), out.is_sidechain);
      case 4:
        return json::store(s.read_bool(), out.is_meta);
      case 5:
        return json::store(s.read_string(), out.type);
      case 6:
        return json::store(s.read_string(), out.timestamp);
      case 7:
        return json::store(s.read_string(), out.prompt_id);
      case 8:
        return json::store(read_origin(s), out.origin);
      case 9:
        return json::store(read_message(s), out.message);
      default:
        return json::store(read_attachment(s), out.attachment);
    }
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

}  // namespace

// Reads the line as one JSON document with an Entry record at its top; an error from any nested
// record is returned unchanged.
std::expected<Entry, json::Error> read_entry(std::string_view line) {
  return json::read_document(line, [](TextSource& src) { return read_entry_record(src); });
}

}  // namespace quillow_server::conversation::schema
