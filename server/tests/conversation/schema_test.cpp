/*
 * Tests read_entry, which turns one transcript line into a schema Entry or a json::Error. The
 * tests cover four things: listed members read with their values; absent and null members taking
 * defaults; lines that must fail; and lines that must still read. A content block is told apart by
 * its "type" member. Text and tool_use blocks have their members checked, while image and other
 * blocks are kept without looking inside, so a fault within them does not fail the line. A few
 * exact error messages are held as well.
 */
#include "conversation/schema.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace quillow_server::conversation::schema {
namespace {

TEST(Schema, ReadsEveryListedMember) {
  // Member order is free here: uuid comes last and the tool_use block puts "type" after its other
  // members. The unlisted toolUseResult and origin's extra "x" are skipped without being kept.
  const auto entry =
      read_entry(R"({"parentUuid":"p","logicalParentUuid":"l","isSidechain":true,"isMeta":true,)"
                 R"("type":"user","timestamp":"2026-01-01T10:00:00.000Z","promptId":"pr",)"
                 R"("origin":{"kind":"human","x":1},"toolUseResult":{"big":[1,2,{"a":"\u00e9"}]},)"
                 R"("message":{"id":"m","role":"user","content":[{"type":"text","text":" a\nb "},)"
                 R"({"type":"image","source":{"data":"..."}},)"
                 R"({"name":"Bash","input":{"description":"d"},"type":"tool_use","id":"t1"},)"
                 R"({"type":"tool_result","content":[{"type":"text"}],"text":5}]},)"
                 R"("attachment":{"type":"queued_command","prompt":"q","origin":{"kind":"human"}},)"
                 R"("uuid":"u"})");
  // The streamed message is evaluated only when the assertion fails, so error() is reached only
  // for a line that did not read.
  ASSERT_TRUE(entry.has_value()) << entry.error().text();
  EXPECT_EQ(entry->uuid, "u");
  EXPECT_EQ(entry->parent_uuid, "p");
  EXPECT_EQ(entry->logical_parent_uuid, "l");
  EXPECT_TRUE(entry->is_sidechain);
  EXPECT_TRUE(entry->is_meta);
  EXPECT_EQ(entry->type, "user");
  EXPECT_EQ(entry->timestamp, "2026-01-01T10:00:00.000Z");
  EXPECT_EQ(entry->prompt_id, "pr");
  EXPECT_EQ(entry->origin->kind, "human");
  EXPECT_EQ(entry->message->id, "m");
  // An array content reads as a vector of blocks; a string content stays a std::string, as in the
  // next test.
  const auto& blocks = std::get<std::vector<Block>>(entry->message->content);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(std::get<Block::Text>(blocks[0].value).text, " a\nb ");
  EXPECT_TRUE(std::holds_alternative<Block::Image>(blocks[1].value));
  const auto& use = std::get<Block::ToolUse>(blocks[2].value);
  EXPECT_EQ(use.id, "t1");
  EXPECT_EQ(use.name, "Bash");
  // The tool input is kept as JSON, so a member of it is looked up on demand rather than read into
  // fields.
  EXPECT_EQ(use.input_member("description")->as_string(), "d");
  // The tool_result block becomes Other, and its "text":5 is never type-checked.
  EXPECT_TRUE(std::holds_alternative<Block::Other>(blocks[3].value));
  EXPECT_EQ(entry->attachment->type, "queued_command");
  EXPECT_EQ(entry->attachment->prompt, "q");
  EXPECT_EQ(entry->attachment->origin->kind, "human");
}

TEST(Schema, AbsentAndNullMembers) {
  // The two trailing spaces after the object are accepted. An explicit null on an optional member
  // reads the same as the member being absent.
  const auto entry = read_entry(
      R"({"uuid":"u","type":"assistant","parentUuid":null,"timestamp":null,"promptId":null,)"
      R"("origin":null,"attachment":null,"message":{"id":null,"content":"hi"}}  )");
  ASSERT_TRUE(entry.has_value()) << entry.error().text();
  // Members missing from the line: optional strings become nullopt and the two flags default to
  // false.
  EXPECT_EQ(entry->parent_uuid, std::nullopt);
  EXPECT_EQ(entry->logical_parent_uuid, std::nullopt);
  EXPECT_FALSE(entry->is_sidechain);
  EXPECT_FALSE(entry->is_meta);
  EXPECT_EQ(entry->timestamp, std::nullopt);
  EXPECT_EQ(entry->origin.has_value(), false);
  EXPECT_EQ(entry->attachment.has_value(), false);
  EXPECT_EQ(entry->message->id, std::nullopt);
  EXPECT_EQ(std::get<std::string>(entry->message->content), "hi");

  // The first tool_use has no id and the second has "id":null.
  const auto tool = read_entry(
      R"({"uuid":"u","type":"assistant","message":{"content":[)"
      R"({"type":"tool_use","name":"n","input":null},{"type":"tool_use","id":null,"name":"n","input":1}]}})");
  ASSERT_TRUE(tool.has_value()) << tool.error().text();
  for (const auto& block : std::get<std::vector<Block>>(tool->message->content)) {
    // Both give an empty string, not nullopt, because a tool use's id is a plain string.
    EXPECT_EQ(std::get<Block::ToolUse>(block.value).id, "");
  }
  // An empty block list is valid content, unlike a missing or null content.
  const auto empty = read_entry(R"({"uuid":"u","type":"x","message":{"content":[]}})");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(std::get<std::vector<Block>>(empty->message->content).empty());
}

TEST(Schema, LinesThatAreUnreadable) {
  struct Case {
    const char* why;
    std::string line;
  };
  // Duplicates of listed members fail even when the first is null. A null flag fails, unlike a
  // null optional string. One bad block fails the whole line even after a good block. A line must
  // hold exactly one object.
  const Case cases[] = {
      {"no uuid", R"({"type":"user"})"},
      {"no type", R"({"uuid":"u"})"},
      {"uuid null", R"({"uuid":null,"type":"user"})"},
      {"uuid twice", R"({"uuid":"u","type":"user","uuid":"v"})"},
      {"parentUuid twice", R"({"uuid":"u","type":"user","parentUuid":null,"parentUuid":"p"})"},
      {"isSidechain null", R"({"uuid":"u","type":"user","isSidechain":null})"},
      {"isMeta a string", R"({"uuid":"u","type":"user","isMeta":"true"})"},
      {"timestamp a number", R"({"uuid":"u","type":"user","timestamp":5})"},
      {"origin without kind", R"({"uuid":"u","type":"user","origin":{}})"},
      {"kind twice", R"({"uuid":"u","type":"user","origin":{"kind":"a","kind":"b"}})"},
      {"content null", R"({"uuid":"u","type":"user","message":{"content":null}})"},
      {"content missing", R"({"uuid":"u","type":"user","message":{"id":"m"}})"},
      {"content an object", R"({"uuid":"u","type":"user","message":{"content":{}}})"},
      {"content twice", R"({"uuid":"u","type":"user","message":{"content":"a","content":"b"}})"},
      {"text block without text",
       R"({"uuid":"u","type":"user","message":{"content":[{"type":"text","text":"ok"},{"type":"text"}]}})"},
      {"block without type", R"({"uuid":"u","type":"user","message":{"content":[{"text":"a"}]}})"},
      {"type twice in a block",
       R"({"uuid":"u","type":"user","message":{"content":[{"type":"image","type":"image"}]}})"},
      {"text twice in a block",
       R"({"uuid":"u","type":"user","message":{"content":[{"type":"text","text":"a","text":"b"}]}})"},
      {"a string block", R"({"uuid":"u","type":"user","message":{"content":["a"]}})"},
      {"a null block", R"({"uuid":"u","type":"user","message":{"content":[null]}})"},
      {"tool use without input",
       R"({"uuid":"u","type":"assistant","message":{"content":[{"type":"tool_use","name":"n"}]}})"},
      {"tool use without name",
       R"({"uuid":"u","type":"assistant","message":{"content":[{"type":"tool_use","input":{}}]}})"},
      {"attachment without type", R"({"uuid":"u","type":"user","attachment":{"prompt":"p"}})"},
      {"attachment prompt an array",
       R"({"uuid":"u","type":"user","attachment":{"type":"queued_command","prompt":[]}})"},
      {"a second object", R"({"uuid":"u","type":"user"} {"uuid":"v","type":"user"})"},
      {"trailing text", R"({"uuid":"u","type":"user"}x)"},
      {"unlisted member malformed", R"({"uuid":"u","type":"user","toolUseResult":{"a":}})"},
      {"an array", R"(["u","user"])"},
      {"empty", ""},
      {"invalid UTF-8 in a read string", "{\"uuid\":\"\xff\",\"type\":\"user\"}"},
      {"too deep",
       R"({"uuid":"u","type":"user","x":)" + std::string(127, '[') + std::string(127, ']') + "}"},
  };
  // Only that reading fails is held here, not which error is given.
  for (const auto& c : cases)
    EXPECT_FALSE(read_entry(c.line).has_value()) << c.why;
}

TEST(Schema, ErrorTexts) {
  // With both uuid and type absent, uuid is the field named.
  EXPECT_EQ(read_entry(R"({"parentUuid":"p"})").error().message, "missing field `uuid`");
  EXPECT_EQ(read_entry(R"({"uuid":"u","type":"a","type":"b"})").error().message,
            "duplicate field `type`");
  // An array holding a number block is reported as fitting neither form of content, not as a bad
  // block.
  EXPECT_EQ(read_entry(R"({"uuid":"u","type":"a","message":{"content":[1]}})").error().message,
            "data did not match any variant of untagged enum Content");
}

TEST(Schema, LinesThatStillRead) {
  struct Case {
    const char* why;
    std::string line;
  };
  // These cases are the counterparts of the unreadable ones. Unlisted members may repeat with any
  // type, blocks that are not examined may hold repeated or ill-typed members, and 126 nested
  // arrays inside the object read where 127 failed.
  const Case cases[] = {
      {"white space and CR after", "{\"uuid\":\"u\",\"type\":\"user\"} \t\r"},
      {"white space before", " \t{\"uuid\":\"u\",\"type\":\"user\"}"},
      {"members in reverse order", R"({"type":"user","uuid":"u"})"},
      {"unlisted members repeated", R"({"uuid":"u","type":"user","cwd":"a","cwd":5})"},
      {"other blocks are not examined",
       R"({"uuid":"u","type":"user","message":{"content":[{"type":"tool_result","text":1,"text":2}]}})"},
      {"image blocks are not examined",
       R"({"uuid":"u","type":"user","message":{"content":[{"source":null,"type":"image","text":[]}]}})"},
      {"deep but within the limit",
       R"({"uuid":"u","type":"user","x":)" + std::string(126, '[') + std::string(126, ']') + "}"},
  };
  for (const auto& c : cases) {
    const auto entry = read_entry(c.line);
    // As at the assertion above, error() is evaluated only if the line failed to read.
    EXPECT_TRUE(entry.has_value()) << c.why << ": " << entry.error().text();
  }
}

}  // namespace
}  // namespace quillow_server::conversation::schema
