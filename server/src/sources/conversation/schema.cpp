#include "conversation/schema.hpp"

#include <utility>

#include "conversation/schema_internal.hpp"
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

constexpr Field kTextFields[] = {{"type", Presence::required}, {"text", Presence::required}};
constexpr RecordShape kText{.name = "Text", .fields = kTextFields, .unlisted = Unlisted::ignore};

constexpr Field kToolUseFields[] = {{"type", Presence::required},
                                    {"id", Presence::optional},
                                    {"name", Presence::required},
                                    {"input", Presence::required}};
constexpr RecordShape kToolUse{
    .name = "ToolUse", .fields = kToolUseFields, .unlisted = Unlisted::ignore};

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

std::expected<Origin, Error> read_origin(TextSource& src) {
  Origin out;
  auto done = src.read_record(
      kOrigin, [&](TextSource& s, std::size_t) { return json::store(s.read_string(), out.kind); });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

// How the blocks of a content list are read (see read_block).
enum class BlockReading { type_first_in_one_pass, always_two_passes };

// A block is an object whose "type" member, wherever it stands, selects the
// variant. Its members are first taken unbuilt to find the type (a tool
// result's large content is only skipped), then text and tool-use blocks are
// read again as their own records from the block's text.
Status read_block_two_passes(TextSource& src, std::vector<Block>& out) {
  json::Reader& reader = src.reader();
  auto next = reader.peek();
  if (!next) return std::unexpected(std::move(next.error()));
  if (*next != json::Reader::Next::object) {
    return std::unexpected(reader.invalid_type("internally tagged enum Block"));
  }
  const std::size_t start = reader.offset();
  const std::size_t depth = reader.depth_left();
  if (auto begin = reader.begin_object(); !begin) return begin;
  std::optional<std::string> type;
  for (;;) {
    auto key = reader.next_member();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    if (**key == "type") {
      if (type) return std::unexpected(reader.error_here(json::duplicate_field("type")));
      auto word = reader.read_string();
      if (!word) return std::unexpected(std::move(word.error()));
      type.emplace(*word);
    } else if (auto skipped = reader.skip_value(); !skipped) {
      return skipped;
    }
  }
  if (auto end = reader.end_object(); !end) return end;
  if (!type) return std::unexpected(reader.error_here(json::missing_field("type")));

  if (*type == "image") {
    out.push_back(Block{Block::Image{}});
    return {};
  }
  if (*type != "text" && *type != "tool_use") {
    out.push_back(Block{Block::Other{}});
    return {};
  }
  // Read again from the block's start, positions counted over the whole line.
  json::Reader again(reader.text(), start, depth);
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

// Whether the object whose "{" stands at `at` starts with the member name
// "type" written without escapes, as Claude Code writes every block.
bool type_comes_first(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
    ++i;
  }
  return text.substr(i).starts_with("\"type\"");
}

// Reads a block whose first member is "type" in one pass: the type's value
// tells the variant, and the members after it are read as that variant's
// record straight away. Accepts exactly the blocks the two-pass reading
// accepts and builds the same block; its errors are only a signal (which
// fault the two-pass reading meets first is not tracked here).
std::expected<Block, Error> read_block_type_first(TextSource& src) {
  json::Reader& reader = src.reader();
  if (auto begin = reader.begin_object(); !begin) return std::unexpected(std::move(begin.error()));
  auto first = reader.next_member();
  if (!first) return std::unexpected(std::move(first.error()));
  if (!*first || **first != "type") {
    return std::unexpected(reader.error_here(json::missing_field("type")));
  }
  auto word = reader.read_string();
  if (!word) return std::unexpected(std::move(word.error()));
  enum class Kind { text, image, tool_use, other };
  const Kind kind = *word == "text"       ? Kind::text
                    : *word == "tool_use" ? Kind::tool_use
                    : *word == "image"    ? Kind::image
                                          : Kind::other;
  Block::Text text;
  Block::ToolUse use;
  // The members read so far, as bits: text's "text"; tool use's "id",
  // "name", "input".
  constexpr unsigned kTextBit = 1;
  constexpr unsigned kIdBit = 2;
  constexpr unsigned kNameBit = 4;
  constexpr unsigned kInputBit = 8;
  unsigned seen = 0;
  const auto take = [&](unsigned bit, std::string_view name) -> Status {
    if ((seen & bit) != 0) return std::unexpected(reader.error_here(json::duplicate_field(name)));
    seen |= bit;
    return {};
  };
  for (;;) {
    auto key = reader.next_member();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    const std::string_view name = **key;
    if (name == "type") return std::unexpected(reader.error_here(json::duplicate_field("type")));
    Status done;
    if (kind == Kind::text && name == "text") {
      done = take(kTextBit, "text");
      if (done) done = json::store(src.read_string(), text.text);
    } else if (kind == Kind::tool_use && name == "id") {
      done = take(kIdBit, "id");
      if (done) {
        auto null = src.take_null();
        if (!null) {
          done = std::unexpected(std::move(null.error()));
        } else if (!*null) {
          done = json::store(src.read_string(), use.id);
        }
      }
    } else if (kind == Kind::tool_use && name == "name") {
      done = take(kNameBit, "name");
      if (done) done = json::store(src.read_string(), use.name);
    } else if (kind == Kind::tool_use && name == "input") {
      done = take(kInputBit, "input");
      if (done) done = json::store(src.read_value(), use.input);
    } else {
      done = reader.skip_value();
    }
    if (!done) return std::unexpected(std::move(done.error()));
  }
  if (auto end = reader.end_object(); !end) return std::unexpected(std::move(end.error()));
  switch (kind) {
    case Kind::text:
      if ((seen & kTextBit) == 0) {
        return std::unexpected(reader.error_here(json::missing_field("text")));
      }
      return Block{std::move(text)};
    case Kind::tool_use:
      if ((seen & kNameBit) == 0) {
        return std::unexpected(reader.error_here(json::missing_field("name")));
      }
      if ((seen & kInputBit) == 0) {
        return std::unexpected(reader.error_here(json::missing_field("input")));
      }
      return Block{std::move(use)};
    case Kind::image:
      return Block{Block::Image{}};
    case Kind::other:
      break;
  }
  return Block{Block::Other{}};
}

// Reads one block. Claude Code writes "type" first, so the block is read in
// one pass; a block with "type" elsewhere is read in two. A block that fails
// is read again in two passes from its start, so its error (text, position,
// path) is the one the two-pass reading meets first; unreadable lines are
// rare, so this costs nothing that matters.
Status read_block(TextSource& src, std::vector<Block>& out, BlockReading reading) {
  json::Reader& reader = src.reader();
  if (reading == BlockReading::always_two_passes) return read_block_two_passes(src, out);
  auto next = reader.peek();
  if (!next || *next != json::Reader::Next::object ||
      !type_comes_first(reader.text(), reader.offset())) {
    return read_block_two_passes(src, out);
  }
  const std::size_t start = reader.offset();
  const std::size_t depth = reader.depth_left();
  auto block = read_block_type_first(src);
  if (block) {
    out.push_back(std::move(*block));
    return {};
  }
  json::Reader again(reader.text(), start, depth);
  TextSource again_src(again);
  std::vector<Block> unused;
  if (auto reread = read_block_two_passes(again_src, unused); !reread) return reread;
  // Unreachable while both readings accept the same blocks; the one-pass
  // fault still fails the line.
  return std::unexpected(std::move(block.error()));
}

// Content is plain text or a list of blocks, told apart by the JSON type.
std::expected<Content, Error> read_content(TextSource& src, BlockReading reading) {
  auto next = src.reader().peek();
  if (!next) return std::unexpected(std::move(next.error()));
  if (*next == json::Reader::Next::string) {
    auto text = src.read_string();
    if (!text) return std::unexpected(std::move(text.error()));
    return Content(std::move(*text));
  }
  if (*next != json::Reader::Next::array) {
    return std::unexpected(src.reader().error_at_peek(kContentMismatch, json::ErrorKind::data));
  }
  std::vector<Block> blocks;
  auto done =
      src.read_list([&](TextSource& s, std::size_t) { return read_block(s, blocks, reading); });
  if (!done) {
    Error error = std::move(done.error());
    if (error.kind == json::ErrorKind::data) error.message = kContentMismatch;
    return std::unexpected(std::move(error));
  }
  return Content(std::move(blocks));
}

std::expected<Message, Error> read_message(TextSource& src, BlockReading reading) {
  Message out;
  auto done = src.read_record(kMessage, [&](TextSource& s, std::size_t field) -> Status {
    if (field == 0) return json::store(s.read_string(), out.id);
    return json::store(read_content(s, reading), out.content);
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
        return json::store(read_origin(s), out.origin);
    }
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

std::expected<Entry, Error> read_entry_record(TextSource& src, BlockReading reading) {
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
        return json::store(read_message(s, reading), out.message);
      default:
        return json::store(read_attachment(s), out.attachment);
    }
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

}  // namespace

std::expected<Entry, json::Error> read_entry(std::string_view line) {
  return json::read_document(line, [](TextSource& src) {
    return read_entry_record(src, BlockReading::type_first_in_one_pass);
  });
}

namespace internal {

std::expected<Entry, json::Error> read_entry_two_passes(std::string_view line) {
  return json::read_document(line, [](TextSource& src) {
    return read_entry_record(src, BlockReading::always_two_passes);
  });
}

}  // namespace internal

}  // namespace quillow_server::conversation::schema
