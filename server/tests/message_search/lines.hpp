/*
 * Builds the transcript lines the tests feed to the readers, as compact JSON with a fixed member
 * order. quoted() turns text into a JSON string literal through the project's writer. prompt,
 * assistant and tool_result give whole lines, while text_block and tool_block give content blocks
 * that callers join with "," and pass to assistant. Tests also use quoted() in expected outcomes,
 * so those follow the writer's escaping.
 */
#pragma once

// Transcript lines as Claude Code writes them (compact JSON), for the tests.

#include <string>
#include <string_view>

#include "json/writer.hpp"

namespace search_testing {

// Includes the surrounding quotes; the escaping is whatever json::write_string produces for
// `text`.
inline std::string quoted(std::string_view text) {
  std::string out;
  quillow_server::json::write_string(out, text);
  return out;
}

// A person's prompt.
inline std::string prompt(std::string_view uuid, std::string_view at, std::string_view text,
                          std::string_view prompt_id = "p1") {
  // A human prompt: string content, a null parent, no side chain and origin kind "human". The uuid
  // and timestamp come after the message, so readers cannot rely on member order.
  return R"({"parentUuid":null,"isSidechain":false,"type":"user","message":{"role":"user","content":)" +
         quoted(text) + R"(},"uuid":)" + quoted(uuid) + R"(,"timestamp":)" + quoted(at) +
         R"(,"promptId":)" + quoted(prompt_id) + R"(,"origin":{"kind":"human"}})";
}

// One content block of the model's reply.
inline std::string assistant(std::string_view uuid, std::string_view at, std::string_view block,
                             bool sidechain = false) {
  // `block` is inserted as given, so several comma-joined blocks pass as one argument. Every such
  // line carries the same message id "msg_1".
  return std::string(R"({"parentUuid":"x","isSidechain":)") + (sidechain ? "true" : "false") +
         R"(,"type":"assistant","message":{"id":"msg_1","role":"assistant","content":[)" +
         std::string(block) + R"(]},"uuid":)" + quoted(uuid) + R"(,"timestamp":)" + quoted(at) +
         "}";
}

inline std::string text_block(std::string_view text) {
  return R"({"type":"text","text":)" + quoted(text) + "}";
}

inline std::string tool_block(std::string_view name, std::string_view description = {}) {
  // An empty description gives an empty input object, so a tool block cannot carry an empty
  // description; this is how "a tool without description" is made.
  std::string input = description.empty() ? "{}" : R"({"description":)" + quoted(description) + "}";
  return R"({"type":"tool_use","id":"toolu_1","name":)" + quoted(name) + R"(,"input":)" + input +
         "}";
}

// The result of a tool call, on a "user" line of the same prompt.
inline std::string tool_result(std::string_view uuid, std::string_view at,
                               std::string_view prompt_id = "p1") {
  // No origin, and the content holds a tool_result block; the prefilter passes over such "user"
  // lines, as the byte-form cases show.
  return R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_1","content":"ok"}]},"uuid":)" +
         quoted(uuid) + R"(,"timestamp":)" + quoted(at) + R"(,"promptId":)" + quoted(prompt_id) +
         R"(,"toolUseResult":{"stdout":"ok"}})";
}

}  // namespace search_testing
