#pragma once

// The steps of showing and pinning a reply (ClaudeUi::show, set_pinned):
// finding the reply's article by its DOM id, loading earlier messages, the
// pin and actions controls, and the diagnostic written when the reply or its
// pin cannot be found.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "claude_app/app.hpp"
#include "claude_app/desktop.hpp"
#include "claude_app/reply_error.hpp"
#include "contract/validated.hpp"
#include "macos_ax/element.hpp"

namespace quillow_server::claude_reply {

inline constexpr std::chrono::seconds session_wait{10};
inline constexpr std::chrono::seconds message_wait{90};
inline constexpr std::chrono::milliseconds load_earlier_pause{500};
inline constexpr std::chrono::seconds pin_search{3};
inline constexpr std::chrono::seconds pin_check{3};

// What is known once the session is shown.
struct Target {
  macos_ax::Element app;
  pid_t pid = 0;
  std::string session;
  std::vector<std::string> message_ids;  // not empty
};

// Whether the element's "AXDOMIdentifier" is "_r_", a token, "_", then one of
// `ids` (optionally followed by "›" and more).
bool has_message_id(const macos_ax::Element& element, std::span<const std::string> ids);
std::optional<macos_ax::Element> find_by_dom_id(const macos_ax::Element& element,
                                                std::span<const std::string> ids);
// A button titled exactly "Load earlier messages".
bool is_load_earlier(const macos_ax::Element& element);
std::optional<macos_ax::Element> find_load_earlier(const macos_ax::Element& element);

// The reply's article in the session's web area: the element with the DOM id
// or its nearest ancestor whose "AXSubrole" is "AXDocumentArticle".
std::optional<macos_ax::Element> find_article(const Target& target);
// Polls find_article until found or `seconds` have passed; while the reply is
// missing, presses "Load earlier messages" when there is one and pauses 500 ms.
std::optional<macos_ax::Element> wait_for_message(const claude_app::Desktop& desktop,
                                                  std::chrono::seconds seconds,
                                                  const Target& target);
// Trust, the deep link, the session (10 s), the reply (90 s), then scrolls
// the reply's article into view.
std::expected<Target, ReplyError> reveal_message(const claude_app::Desktop& desktop,
                                                 const contract::SessionId& session,
                                                 std::span<const std::string> message_ids);

enum class PinState { pinned, unpinned, unknown };
// From the control's "AXTitle": "Unpin chapter" is pinned, "Pin as chapter"
// is not, anything else unknown.
PinState pin_state(const macos_ax::Element& control);
// The first element at or below `element` titled "Pin as chapter" or
// "Unpin chapter".
std::optional<macos_ax::Element> pin_control(const macos_ax::Element& element);
// The first element at or below `element` whose title begins with "Show
// message actions".
std::optional<macos_ax::Element> actions_control(const macos_ax::Element& element);
// The reply's pin control. When the article shows none and the actions menu
// was not opened yet, presses the actions control and records in
// `menu_opened` whether the press succeeded (the pin is looked for again at
// the next call only).
std::optional<macos_ax::Element> find_pin_control(const Target& target, bool& menu_opened);

// Every article at or below `element`, in document order, not looking inside
// an article for more.
void collect_articles(const macos_ax::Element& element, std::vector<macos_ax::Element>& articles);
// The DOM ids ("_r_…") and the titles of buttons, check boxes and toggle
// buttons (their first 40 characters) of a subtree, in one walk.
void collect_controls(const macos_ax::Element& element, std::vector<std::string>& ids,
                      std::vector<std::string>& controls);
// "{title} ids={ids}\n controls={controls}": the first 30 characters of the
// article's title, escaped as list items are (so no title forges a line).
std::string describe_article(const macos_ax::Element& article);
// ["a", "b"]: each item quoted, with backslash escapes for quotes, backslashes
// and control characters.
std::string debug_list(std::span<const std::string> items);
// Logs at warning level, target quillow_server::claude_reply, the error's text,
// the ids looked for and a description of every article the session shows.
void log_not_found(const Target& target, const ReplyError& error);

}  // namespace quillow_server::claude_reply
