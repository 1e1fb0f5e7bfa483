#pragma once

// The failures of typing a message into a session. The text is what the user
// sees.

#include <string>
#include <utility>

namespace quillow_server::claude_composer {

class ComposeError {
 public:
  enum class Kind {
    needs_access,       // "{access sentence}, then send again."
    no_message_box,     // "Claude Desktop did not show this session's message box."
    text_not_typed,     // "The text did not reach the session's message box, so nothing was sent."
    file_not_attached,  // "A file did not reach the session's message box, so nothing was sent."
  };

  // The access sentence names this executable (macos_ax::needs_access).
  static ComposeError needs_access();
  static ComposeError no_message_box();
  static ComposeError text_not_typed();
  static ComposeError file_not_attached();

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }

 private:
  ComposeError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

}  // namespace quillow_server::claude_composer
