#pragma once

// One line of a Claude Code transcript as this system reads it. Claude Code
// writes many more members; only these are read, everything else on the line
// is skipped (but must still be well-formed JSON).

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/error.hpp"
#include "json/value.hpp"

namespace quillow_server::conversation::schema {

struct Origin {
  std::string kind;  // "human" marks input typed by the person
};

// One content block; "type" selects the variant.
struct Block {
  struct Text {
    std::string text;
  };
  struct Image {};
  struct ToolUse {
    std::string id;  // "" when the line gives none
    std::string name;
    json::Value input;  // any JSON value, null included

    // A member of the input by name; none when the input is not an object.
    const json::Value* input_member(std::string_view member) const { return input.find(member); }
  };
  // Any other "type" ("tool_result", ...); its members are not examined.
  struct Other {};

  std::variant<Text, Image, ToolUse, Other> value;
};

// The message body: plain text, or a list of blocks.
using Content = std::variant<std::string, std::vector<Block>>;

struct Message {
  std::optional<std::string> id;
  Content content;
};

struct Attachment {
  std::string type;
  std::optional<std::string> prompt;
  std::optional<Origin> origin;
};

struct Entry {
  std::string uuid;
  std::optional<std::string> parent_uuid;
  std::optional<std::string> logical_parent_uuid;
  bool is_sidechain = false;
  bool is_meta = false;
  std::string type;
  std::optional<std::string> timestamp;  // validated only where it is converted
  std::optional<std::string> prompt_id;
  std::optional<Origin> origin;
  std::optional<Message> message;
  std::optional<Attachment> attachment;
};

// Reads one transcript line (without its line terminator) strictly, the way
// Claude Code's own records are defined: members in any order, unlisted
// members skipped unbuilt (they must still be well-formed), a listed member
// given twice fails, optional members may be null, the booleans may not; one
// bad content block fails the whole line; only white space may follow the
// object; nesting stops at 128 levels. Callers skip lines that fail; the
// error texts are for tests only. Pure; any thread.
std::expected<Entry, json::Error> read_entry(std::string_view line);

}  // namespace quillow_server::conversation::schema
