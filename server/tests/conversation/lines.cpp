/*
 * Builds JSON transcript lines for the conversation tests and renders parsed messages as short
 * strings to compare against. line underlies every builder: it writes parentUuid first (null when
 * absent), inserts the caller's members as given, and ends with uuid. prompt, said, tool and
 * result supply the members for user prompts, assistant text, tool calls and tool results, and
 * file joins lines with a line feed after each. Arguments are inserted without JSON escaping.
 */
#include "lines.hpp"

#include <variant>

namespace conversation_testing {

using namespace quillow_server::conversation;

std::string line(std::string_view uuid, std::optional<std::string_view> parent,
                 std::string_view rest) {
  // rest must be bare comma-separated members without braces, since it is placed between
  // parentUuid and uuid inside one object.
  std::string out = "{\"parentUuid\":";
  out += parent ? "\"" + std::string(*parent) + "\"" : "null";
  out += ",";
  out += rest;
  out += ",\"uuid\":\"" + std::string(uuid) + "\"}";
  return out;
}

std::string prompt(std::string_view uuid, std::optional<std::string_view> parent,
                   std::string_view text, std::string_view prompt_id, std::string_view at) {
  return line(uuid, parent,
              "\"type\":\"user\",\"promptId\":\"" + std::string(prompt_id) +
                  "\",\"origin\":{\"kind\":\"human\"},\"timestamp\":\"" + std::string(at) +
                  "\",\"message\":{\"role\":\"user\",\"content\":\"" + std::string(text) + "\"}");
}

std::string said(std::string_view uuid, std::optional<std::string_view> parent,
                 std::string_view text, std::string_view at) {
  return line(uuid, parent,
              "\"type\":\"assistant\",\"timestamp\":\"" + std::string(at) +
                  "\",\"message\":{\"id\":\"msg\",\"role\":\"assistant\",\"content\":[{\"type\":"
                  "\"text\",\"text\":\"" +
                  std::string(text) + "\"}]}");
}

std::string tool(std::string_view uuid, std::optional<std::string_view> parent,
                 std::string_view name, std::string_view description, std::string_view id,
                 std::string_view at) {
  // An empty description gives an empty input object instead of a description member.
  std::string input =
      description.empty() ? "{}" : "{\"description\":\"" + std::string(description) + "\"}";
  return line(uuid, parent,
              "\"type\":\"assistant\",\"timestamp\":\"" + std::string(at) +
                  "\",\"message\":{\"id\":\"msg\",\"role\":\"assistant\",\"content\":[{\"type\":"
                  "\"tool_use\",\"id\":\"" +
                  std::string(id) + "\",\"name\":\"" + std::string(name) + "\",\"input\":" + input +
                  "}]}");
}

std::string result(std::string_view uuid, std::optional<std::string_view> parent,
                   std::string_view prompt_id, std::size_t result_size, std::string_view at) {
  // result_size copies of r in stdout let tests make lines of a chosen size, e.g. 200,000 for a
  // line spanning several blocks.
  return line(uuid, parent,
              "\"type\":\"user\",\"promptId\":\"" + std::string(prompt_id) + "\",\"timestamp\":\"" +
                  std::string(at) +
                  "\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"tool_result\","
                  "\"tool_use_id\":\"toolu_1\",\"content\":\"ok\"}]},\"toolUseResult\":{"
                  "\"stdout\":\"" +
                  std::string(result_size, 'r') + "\"}");
}

// Every line, the last included, gets a line feed; tests drop the final one with pop_back to get
// an unterminated file.
std::string file(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines)
    out += l + "\n";
  return out;
}

std::string render(const Message& message) {
  // The rendered form is the id, the role, the optional prompt id and a colon, then the parts
  // separated by a vertical bar, e.g. m1 user p1: text:"hi".
  std::string out = message.id + (message.role == Role::user ? " user" : " assistant");
  if (message.prompt_id) out += " " + *message.prompt_id;
  out += ":";
  bool first = true;
  for (const auto& part : message.parts) {
    out += first ? " " : " | ";
    first = false;
    std::visit(
        [&](const auto& p) {
          using P = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<P, part::Text>) {
            out += "text:\"" + p.text + "\"";
          } else if constexpr (std::is_same_v<P, part::Image>) {
            out += "image";
          } else if constexpr (std::is_same_v<P, part::Tools>) {
            // Tool calls are joined with commas, each followed by its description in parentheses
            // when it has one.
            out += "tools:";
            for (std::size_t i = 0; i < p.calls.size(); ++i) {
              if (i > 0) out += ",";
              out += p.calls[i].name;
              if (p.calls[i].description) out += "(" + *p.calls[i].description + ")";
            }
          } else {
            // Any part type not matched above renders as a recap with its text.
            out += "recap:\"" + p.text + "\"";
          }
        },
        part);
  }
  return out;
}

std::vector<std::string> render(const std::vector<Message>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages)
    out.push_back(render(m));
  return out;
}

}  // namespace conversation_testing
