// read_entry reads a content block whose first member is "type" in one pass
// and falls back to two passes otherwise (or when the block fails). These
// tests hold it to the two-pass reading: for every line, the same entry or
// the same error (text, kind, position, path).

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "conversation/schema.hpp"
#include "conversation/schema_internal.hpp"
#include "json/writer.hpp"
#include "testing/random_text.hpp"

namespace quillow_server::conversation::schema {
namespace {

void put_text(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    json::write_string(out, *text);
  } else {
    out += "-";
  }
  out += ' ';
}

// The whole outcome of reading a line, as text (so a mismatch shows itself).
std::string outcome(const std::expected<Entry, json::Error>& read) {
  std::string out;
  if (!read) {
    const json::Error& e = read.error();
    out += e.kind == json::ErrorKind::syntax ? "syntax " : "data ";
    out += e.message;
    if (e.position) {
      out += " @" + std::to_string(e.position->line) + ":" + std::to_string(e.position->column);
    }
    out += " path " + json::path_text(e.path) + ";";
    return out;
  }
  const Entry& entry = *read;
  put_text(out, entry.uuid);
  put_text(out, entry.parent_uuid);
  put_text(out, entry.logical_parent_uuid);
  out += entry.is_sidechain ? "side " : "main ";
  out += entry.is_meta ? "meta " : "- ";
  put_text(out, entry.type);
  put_text(out, entry.timestamp);
  put_text(out, entry.prompt_id);
  put_text(out, entry.origin ? std::optional(entry.origin->kind) : std::nullopt);
  if (entry.attachment) {
    out += "attachment ";
    put_text(out, entry.attachment->type);
    put_text(out, entry.attachment->prompt);
    put_text(out, entry.attachment->origin ? std::optional(entry.attachment->origin->kind)
                                           : std::nullopt);
  }
  if (entry.message) {
    out += "message ";
    put_text(out, entry.message->id);
    if (const auto* text = std::get_if<std::string>(&entry.message->content)) {
      put_text(out, *text);
    } else {
      for (const Block& block : std::get<std::vector<Block>>(entry.message->content)) {
        if (const auto* t = std::get_if<Block::Text>(&block.value)) {
          out += "text ";
          put_text(out, t->text);
        } else if (const auto* use = std::get_if<Block::ToolUse>(&block.value)) {
          out += "tool_use ";
          put_text(out, use->id);
          put_text(out, use->name);
          out += json::to_compact(use->input) + " ";
        } else if (std::holds_alternative<Block::Image>(block.value)) {
          out += "image ";
        } else {
          out += "other ";
        }
      }
    }
  }
  return out;
}

// Reads the line both ways and compares the outcomes; `read` tells whether
// the line was read.
void expect_same(const std::string& line, bool* read = nullptr) {
  const auto one_pass = read_entry(line);
  const auto two_passes = internal::read_entry_two_passes(line);
  if (read != nullptr) *read = one_pass.has_value();
  ASSERT_EQ(outcome(one_pass), outcome(two_passes)) << "line: " << line;
  // The rendering above leaves nothing out, but an error is also compared
  // whole in case one is added to it.
  if (!one_pass && !two_passes) {
    ASSERT_EQ(one_pass.error(), two_passes.error()) << line;
  }
}

std::string line_of_blocks(const std::string& blocks) {
  return R"({"uuid":"u","type":"assistant","message":{"id":"m","content":[)" + blocks + "]}}";
}

TEST(SchemaOnePass, NotableBlocksReadAsInTwoPasses) {
  struct Case {
    const char* why;
    std::string blocks;
    std::string outcome;  // of both readings
  };
  const Case cases[] = {
      {"text", R"({"type":"text","text":"a\u00e9\n"})", "text \"aé\\n\""},
      {"tool use", R"({"type":"tool_use","id":"t","name":"n","input":{"a":[1]}})",
       "tool_use \"t\" \"n\" {\"a\":[1]}"},
      {"tool use, id null, input null", R"({"type":"tool_use","id":null,"name":"n","input":null})",
       "tool_use \"\" \"n\" null"},
      {"type not first", R"({"text":"a","type":"text"})", "text \"a\""},
      {"white space before type", "{ \n\t\"type\" : \"text\" , \"text\" : \"a\" }", "text \"a\""},
      {"an escaped type name", R"({"\u0074ype":"text","text":"a"})", "text \"a\""},
      {"an escaped type value", R"({"type":"te\u0078t","text":"a"})", "text \"a\""},
      {"image members are not read", R"({"type":"image","text":5,"text":6})", "image"},
      {"other members are not read", R"({"type":"tool_result","name":1,"name":2})", "other"},
      {"unlisted members repeated", R"({"type":"text","x":1,"text":"a","x":2})", "text \"a\""},
      {"type twice", R"({"type":"text","text":"a","type":"text"})", "path message.content[0];"},
      {"type twice, an image", R"({"type":"image","type":"image"})", "path message.content[0];"},
      {"text twice", R"({"type":"text","text":"a","text":"b"})", "path message.content[0];"},
      {"name twice", R"({"type":"tool_use","name":"a","name":"b","input":1})",
       "path message.content[0];"},
      {"id twice, the first null", R"({"type":"tool_use","id":null,"id":"i","name":"a","input":1})",
       "path message.content[0];"},
      {"text missing", R"({"type":"text"})", "path message.content[0];"},
      {"input missing", R"({"type":"tool_use","name":"n"})", "path message.content[0];"},
      {"type not a string", R"({"type":5,"text":"a"})", "path message.content[0];"},
      {"text not a string", R"({"type":"text","text":["a"]})", "path message.content[0].text;"},
      {"text null", R"({"type":"text","text":null})", "path message.content[0].text;"},
      {"a data fault before a syntax fault", R"({"type":"text","text":5,"x":tru})",
       "expected ident"},
      {"a duplicate before a syntax fault", R"({"type":"text","text":"a","text":"b","x":})",
       "expected value"},
      {"a good block, then a bad one", R"({"type":"text","text":"a"},{"type":"text"})",
       "path message.content[1];"},
      {"a string block", R"("text")", "path message.content[0];"},
      {"a null block", "null", "path message.content[0];"},
      {"an array block", R"(["text","a"])", "path message.content[0];"},
      {"an unclosed block", R"({"type":"text","text":"a")", "syntax expected `,` or `}`"},
      {"a trailing comma", R"({"type":"text","text":"a",})", "trailing comma"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string line = line_of_blocks(c.blocks);
    expect_same(line);
    // The outcome is also the one expected (so the comparison is not of two
    // readings that both went wrong).
    EXPECT_NE(outcome(read_entry(line)).find(c.outcome), std::string::npos)
        << outcome(read_entry(line));
  }
}

// Generates lines of blocks near and across the edges of the record: listed
// members missing, repeated, null or of the wrong type, "type" first or
// elsewhere, white space, escapes, deep nesting; then mutates some bytewise.
class Lines : public quillow_testing::RandomText {
 public:
  explicit Lines(unsigned seed) : RandomText(seed, "type") {}

  std::string line() {
    std::string blocks;
    const std::size_t n = pick(5);
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) blocks += ws() + "," + ws();
      blocks += block();
    }
    std::string line = line_of_blocks(ws() + blocks + ws());
    if (chance(0.05)) line += pick_of({" ", "\r", "x", "{}", ","});
    if (chance(0.4)) mutate(line);
    return line;
  }

 private:
  std::string ws() override { return chance(0.85) ? "" : pick_of({" ", "\n", "\t ", "\r\n"}); }

  std::string string_value() override {
    return pick_of({R"("a")", R"("")", R"("w\u00e9\n\"q\"")", R"("\ud83d\ude00")", R"("x\q")",
                    "\"\xff\"", R"("\ud800")", "\"caf\xc3\xa9\"",
                    R"("long text of a model)"
                    R"( reply")"});
  }

  // A listed member's value: mostly of its own type.
  std::string member_value(const std::string& name) {
    if (chance(0.15)) return any_value(0);
    if (name == "input") return any_value(0);
    if (name == "id" && chance(0.2)) return "null";
    return string_value();
  }

  std::string block() {
    if (chance(0.06)) return pick_of({R"("text")", "5", "null", "true", R"(["text","a"])", "[]"});
    std::vector<std::string> members;
    const std::string type_value =
        chance(0.85) ? pick_of({R"("text")", R"("text")", R"("tool_use")", R"("image")",
                                R"("tool_result")", R"("thinking")"})
                     : pick_of({R"("")", "5", "null", "{}", R"("te\u0078t")", R"("tool_use )"});
    for (const char* name : {"text", "id", "name", "input", "citations", "signature", "content"}) {
      if (!chance(0.6)) continue;
      const std::string member = std::string("\"") + name + "\":" + ws() + member_value(name);
      members.push_back(member);
      if (chance(0.05)) members.push_back(member);
    }
    // Shuffle the other members, then put "type" first (mostly), elsewhere,
    // twice, or not at all.
    for (std::size_t i = members.size(); i > 1; --i)
      std::swap(members[i - 1], members[pick(i)]);
    const std::string type_key = chance(0.03) ? R"("\u0074ype")" : R"("type")";
    const std::string type_member = type_key + ws() + ":" + ws() + type_value;
    if (!chance(0.05)) {
      const std::size_t at = chance(0.75) ? 0 : pick(members.size() + 1);
      members.insert(members.begin() + static_cast<std::ptrdiff_t>(at), type_member);
      if (chance(0.05)) {
        members.insert(members.begin() + static_cast<std::ptrdiff_t>(pick(members.size() + 1)),
                       R"("type":)" + pick_of({R"("text")", R"("image")", "null"}));
      }
    }
    std::string out = "{" + ws();
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) out += ws() + "," + ws();
      out += members[i];
    }
    return out + ws() + "}";
  }
};

TEST(SchemaOnePass, GeneratedAndMutatedLinesReadAsInTwoPasses) {
  Lines lines(20261214);
  std::size_t read = 0;
  constexpr std::size_t kLines = 10'000;
  for (std::size_t i = 0; i < kLines; ++i) {
    const std::string line = lines.line();
    bool was_read = false;
    ASSERT_NO_FATAL_FAILURE(expect_same(line, &was_read));
    if (was_read) ++read;
  }
  // Both outcomes are well represented (else the generator tests little).
  EXPECT_GT(read, kLines / 10);
  EXPECT_LT(read, kLines * 9 / 10);
}

}  // namespace
}  // namespace quillow_server::conversation::schema
