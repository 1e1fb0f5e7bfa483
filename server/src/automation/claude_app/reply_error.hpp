#pragma once

// The failures of showing or pinning a message. The text is what the user
// sees.

#include <string>
#include <utility>

namespace quillow_server::claude_reply {

class ReplyError {
 public:
  enum class Kind {
    needs_access,       // "{access sentence}, then try again."
    session_not_shown,  // "Claude Desktop did not show this session."
    message_not_shown,  // "Claude Desktop did not show this message, even after loading
                        //  earlier ones. The session is open there."
    no_pin,             // "Claude Desktop offers no pin on this reply (a scheduled task's
                        //  run, for one, has none). The session is open there."
    pin_unchanged,      // "Claude Desktop's pin button did not change; check the reply there."
  };

  // The access sentence names this executable (macos_ax::needs_access).
  static ReplyError needs_access();
  static ReplyError session_not_shown();
  static ReplyError message_not_shown();
  static ReplyError no_pin();
  static ReplyError pin_unchanged();

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }

 private:
  ReplyError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

}  // namespace quillow_server::claude_reply
