/*
 * Builds the user-facing error values for typing into a session (ComposeError) and for acting on a
 * reply (ReplyError). Each factory pairs its Kind with a fixed sentence. The two access errors
 * start with the sentence macos_ax::needs_access builds for the named action, then add a hint to
 * retry.
 */
#include "claude_app/compose_error.hpp"
#include "claude_app/reply_error.hpp"
#include "macos_ax/access.hpp"

namespace quillow_server::claude_composer {

ComposeError ComposeError::needs_access() {
  // The text is the access sentence for "type into Claude Desktop" with ", then send again."
  // appended.
  return {Kind::needs_access,
          macos_ax::needs_access("type into Claude Desktop") + ", then send again."};
}
ComposeError ComposeError::no_message_box() {
  return {Kind::no_message_box, "Claude Desktop did not show this session's message box."};
}
ComposeError ComposeError::text_not_typed() {
  return {Kind::text_not_typed,
          "The text did not reach the session's message box, so nothing was sent."};
}
ComposeError ComposeError::file_not_attached() {
  return {Kind::file_not_attached,
          "A file did not reach the session's message box, so nothing was sent."};
}

}  // namespace quillow_server::claude_composer

namespace quillow_server::claude_reply {

ReplyError ReplyError::needs_access() {
  // Same shape as the compose access error, ending with ", then try again.".
  return {Kind::needs_access,
          macos_ax::needs_access("act in Claude Desktop") + ", then try again."};
}
ReplyError ReplyError::session_not_shown() {
  return {Kind::session_not_shown, "Claude Desktop did not show this session."};
}
ReplyError ReplyError::message_not_shown() {
  // The session was opened before this error is built, which is why the text says it is open.
  return {Kind::message_not_shown,
          "Claude Desktop did not show this message, even after loading earlier ones. The "
          "session is open there."};
}
ReplyError ReplyError::no_pin() {
  // Built only after the reply was found and scrolled to, so again the session is open.
  return {Kind::no_pin,
          "Claude Desktop offers no pin on this reply (a scheduled task's run, for one, has "
          "none). The session is open there."};
}
ReplyError ReplyError::pin_unchanged() {
  // Built when the pin control was pressed or found but never showed the wanted title in time.
  return {Kind::pin_unchanged,
          "Claude Desktop's pin button did not change; check the reply there."};
}

}  // namespace quillow_server::claude_reply
