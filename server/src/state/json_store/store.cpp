#include "json_store/store.hpp"

#include "expected/expected.hpp"
#include "json/describe.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace quillow_server::json_store::detail {
namespace {

constexpr std::string_view version_member = "v";
constexpr std::string_view version_expecting = "u8";
constexpr std::uint64_t format_version = 1;

// A store keeps what a request body carried a few levels deeper than the body
// had it: a layout's model sits in the file's object, its "layouts" list and
// the layout's own object, where the saving body held it one level down. A
// body may nest as deep as the reader's budget allows, so a store file is
// read with that budget and room for its own wrapping on top: whatever a
// route took must read back after a restart, or every record of the file is
// lost with it. Eight levels cover the deepest wrapping (two) with room to
// spare, and still bound the reader's recursion.
constexpr std::size_t kStoreDepthBudget = json::Reader::kDefaultDepth + 8;

// The envelope's own reading, up to and including the payload; the error is
// the JSON reader's, still without the path.
json::Status read_object(json::Reader& reader,
                         json::FunctionRef<json::Status(const json::MemberList&)> read_payload) {
  const std::string expecting = json::struct_text("Versioned");
  VELQUIN_TRY_ASSIGN(const auto next, reader.peek());
  if (next != json::Reader::Next::object) return std::unexpected(reader.invalid_type(expecting));
  VELQUIN_TRY(reader.begin_object(expecting));

  bool has_version = false;
  json::MemberList members;
  for (;;) {
    VELQUIN_TRY_ASSIGN(const auto key, reader.next_key());
    if (!key) break;
    if (*key == version_member) {
      if (has_version) {
        return std::unexpected(reader.error_here(json::duplicate_field(version_member)));
      }
      has_version = true;
      VELQUIN_TRY(reader.read_colon());
      // The version is checked as soon as it is read: a file of a later
      // format is reported as such, whatever else in it would fail.
      VELQUIN_TRY_ASSIGN(const auto number, reader.read_number(version_expecting));
      if (number.is_float()) {
        return std::unexpected(
            reader.error_here(json::invalid_type(json::describe(number), version_expecting)));
      }
      const auto version = number.as_u64();
      if (!version || *version > 255) {
        return std::unexpected(
            reader.error_here(json::invalid_value(json::describe(number), version_expecting)));
      }
      if (*version != format_version) {
        return std::unexpected(
            reader.error_here("format version " + std::to_string(*version) + ", expected 1"));
      }
      continue;
    }
    std::string name(*key);
    VELQUIN_TRY(reader.read_colon());
    VELQUIN_TRY_ASSIGN(auto value, reader.read_value());
    members.emplace_back(std::move(name), std::move(value));
  }
  VELQUIN_TRY(reader.end_object());
  if (!has_version) return std::unexpected(reader.error_here(json::missing_field(version_member)));
  if (auto payload = read_payload(members); !payload) {
    json::Error e = std::move(payload.error());
    // Payload members are read from memory; their faults are placed where
    // the file's object ends.
    if (!e.position) e.position = reader.position();
    return std::unexpected(std::move(e));
  }
  return reader.finish();
}

}  // namespace

std::expected<void, IoError> read_envelope(
    const std::filesystem::path& path, std::string_view text,
    json::FunctionRef<json::Status(const json::MemberList&)> read_payload) {
  json::Reader reader(text, kStoreDepthBudget);
  auto read = read_object(reader, read_payload);
  if (!read)
    return std::unexpected(IoError::invalid_data(path.string() + ": " + read.error().text()));
  return {};
}

std::expected<std::string, IoError> write_envelope(
    const std::filesystem::path& path, json::FunctionRef<void(json::Writer&)> write_payload) {
  // The compact form first: about the size of the bodies the payload holds.
  // The pretty form is laid out from it (the same bytes the pretty writer
  // gives), once its size, counted without building it, may be stored.
  std::string compact;
  {
    json::Writer writer(compact, json::Writer::Style::compact);
    writer.begin_object();
    writer.key(version_member);
    writer.u64(format_version);
    write_payload(writer);
    writer.end_object();
  }
  const std::size_t pretty_size = json::pretty_size(compact);
  VELQUIN_TRY(check_store_form(path, compact.size(), pretty_size));
  std::string out;
  json::write_pretty_text(out, compact, pretty_size);
  return out;
}

}  // namespace quillow_server::json_store::detail
