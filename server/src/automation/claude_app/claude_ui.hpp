#pragma once

// claude_app::ClaudeUi: the one handle through which the server drives Claude
// Desktop: typing a comment into a session (send), bringing a reply into view
// (show) and pinning or unpinning it as a chapter (set_pinned).
//
// Each operation opens the session by its deep link, then polls Claude
// Desktop's accessibility tree every 100 ms until what it waits for is there
// or its deadline passes; a timeout is an error whose text says what did not
// happen. The operations block their thread for up to about 12 s plus 10 s per
// attached file (send), about 100 s (show) and about 106 s (set_pinned).
//
// Threads: the handle owns one worker thread, `executor()`. Callers that must
// not tie up a shared pool for that long (the HTTP routes) post the call
// there, so automation requests queue on that thread and never hold the
// server's general pool.
//
// Every operation also takes the handle's lock for its whole length, so that
// only one of them drives Claude Desktop at a time whichever thread calls; the
// lock has no failure text, and an operation that ends by an exception leaves
// it usable.

#include <expected>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "claude_app/compose_error.hpp"
#include "claude_app/desktop.hpp"
#include "claude_app/reply_error.hpp"
#include "contract/validated.hpp"
#include "runtime/asio.hpp"

namespace quillow_server::claude_app {

class ClaudeUi {
 public:
  // `attachments` is the attachment store's folder (files::Files::folder()):
  // send attaches only files kept there. Starts the worker thread.
  ClaudeUi(Desktop desktop, std::filesystem::path attachments);
  // Waits for the operation running on the worker thread, if any.
  ~ClaudeUi();
  ClaudeUi(const ClaudeUi&) = delete;
  ClaudeUi& operator=(const ClaudeUi&) = delete;

  // Types `text` with the files into the session's message box and presses
  // Return. In order:
  //  1. not trusted (the system may show its request): needs_access;
  //  2. a file that is not kept in the attachment store (a path outside it,
  //     not of the form <store>/<sha-256>/<name>, a symbolic link, not a
  //     regular file): file_not_attached, and nothing was done;
  //  3. opens the deep link; polls up to 10 s for the session's "Prompt"
  //     message box and its focus, else no_message_box (pasteboard untouched);
  //  4. saves the general pasteboard; pastes each file's URL (Command-V) and
  //     waits up to 10 s for one more attachment, else file_not_attached;
  //  5. pastes the text and waits up to 2 s until the message box holds what
  //     it held before the paste with the text inserted at one place, and has
  //     the focus; then presses Return (success), else text_not_typed: a box
  //     whose content is anything else (a dropped paste beside the leftovers
  //     of an earlier send) is never submitted;
  //  6. once saved, the pasteboard gets its items back on every way out,
  //     exceptions included.
  // `files` are paths given by files::Files::existing, in the comment's order.
  // Blocks; takes the lock.
  std::expected<void, claude_composer::ComposeError> send(
      const contract::SessionId& session, std::string_view text,
      std::span<const std::filesystem::path> files);

  // Opens the session, waits up to 10 s for it, then up to 90 s for the reply
  // marked with any of `message_ids` (pressing "Load earlier messages" while it
  // is missing), and scrolls it into view. REQUIRES: message_ids not empty.
  // When the reply is not found, a warning lists what Claude Desktop shows.
  // Blocks; takes the lock.
  std::expected<void, claude_reply::ReplyError> show(const contract::SessionId& session,
                                                     std::span<const std::string> message_ids);

  // Shows the reply as show() does, then finds its pin control within 3 s
  // (opening the message's actions menu once when needed) and presses it
  // unless it already shows the wanted state (true: pinned); then waits up to
  // 3 s for the wanted state. Blocks; takes the lock.
  std::expected<void, claude_reply::ReplyError> set_pinned(const contract::SessionId& session,
                                                           std::span<const std::string> message_ids,
                                                           bool pinned);

  // The handle's own worker thread.
  boost::asio::thread_pool::executor_type executor() { return worker_.get_executor(); }

  const Desktop& desktop() const { return desktop_; }

 private:
  const Desktop desktop_;
  const std::filesystem::path attachments_;
  std::mutex lock_;
  boost::asio::thread_pool worker_{1};
};

}  // namespace quillow_server::claude_app
