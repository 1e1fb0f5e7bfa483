/*
 * Finds a reply in a session's view by its message ids, scrolls it into view, and reads or flips
 * its pin. reveal_message opens the session, waits for its web area, then polls for the article
 * holding an element whose DOM identifier carries one of the ids, pressing "Load earlier messages"
 * between attempts. show stops there. set_pinned then polls for the pin control, opening the
 * actions menu at most once, presses it when its title is not the wanted state, and polls until it
 * is. When the reply or the pin is missing, log_not_found warns with the articles, reply ids and
 * control titles the view does show.
 */
#include "claude_app/reply.hpp"

#include <algorithm>

#include "claude_app/claude_ui.hpp"
#include "claude_app/search.hpp"
#include "json/describe.hpp"
#include "log/log.hpp"
#include "text/utf8.hpp"

namespace quillow_server::claude_reply {

using claude_app::has;
using macos_ax::Element;

namespace {

constexpr std::string_view dom_id_prefix = "_r_";

bool is_reply_dom_id(std::string_view id) {
  // Identifiers that mark a reply start with "_r_".
  return id.size() > 2 && id.starts_with(dom_id_prefix);
}

bool is_article(const Element& element) {
  return has(element, "AXSubrole", "AXDocumentArticle");
}

// The first `limit` characters of `text`.
std::string first_characters(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  // Counts characters by decoding UTF-8, not bytes. Example: "héllo" with limit 2 steps 1 byte for
  // "h" and 2 for "é", so it keeps 3 bytes.
  for (std::size_t n = 0; n < limit && at < text.size(); ++n) {
    at += text::utf8::decode(text, at).length;
  }
  return std::string(text.substr(0, at));
}

// `text` escaped as a list item is, without the quotes around it.
std::string escaped(std::string_view text) {
  std::string quoted = json::debug_quoted(text);
  // Drops the first and last character, the quotes json::debug_quoted puts around the text.
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

bool has_message_id(const Element& element, std::span<const std::string> ids) {
  std::optional<std::string> dom_id = element.string("AXDOMIdentifier");
  if (!dom_id || !is_reply_dom_id(*dom_id)) return false;
  // Example: "_r_7_abc" leaves rest "7_abc". Everything after the first "_" is the id, here "abc".
  std::string_view rest = std::string_view(*dom_id).substr(dom_id_prefix.size());
  const std::size_t split = rest.find('_');
  if (split == std::string_view::npos) return false;
  std::string_view id = rest.substr(split + 1);
  id = id.substr(0, id.find("\u203A"));
  // Exact match against any one of the ids.
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::optional<Element> find_by_dom_id(const Element& element, std::span<const std::string> ids) {
  return claude_app::find_first(element,
                                [ids](const Element& e) { return has_message_id(e, ids); });
}

bool is_load_earlier(const Element& element) {
  return has(element, "AXRole", "AXButton") && has(element, "AXTitle", "Load earlier messages");
}

std::optional<Element> find_load_earlier(const Element& element) {
  return claude_app::find_first(element, is_load_earlier);
}

std::optional<Element> find_article(const Target& target) {
  std::optional<Element> area = claude_app::session_view(target.app, target.session);
  if (!area) return std::nullopt;
  std::optional<Element> at = find_by_dom_id(*area, target.message_ids);
  // Climbs from the matched element to its nearest article. With no article above it, the parents
  // run out and the result is none.
  while (at && !is_article(*at))
    at = at->element("AXParent");
  return at;
}

std::optional<Element> wait_for_message(const claude_app::Desktop& desktop,
                                        std::chrono::seconds seconds, const Target& target) {
  return claude_app::poll(desktop, seconds, [&]() -> std::optional<Element> {
    // An article found on the first attempt is returned without pressing anything.
    if (std::optional<Element> article = find_article(target)) return article;
    if (std::optional<Element> area = claude_app::session_view(target.app, target.session)) {
      if (std::optional<Element> button = find_load_earlier(*area)) {
        // Each press is followed by a pause, and the attempt still reports none, so the next
        // attempt searches again with the earlier messages loaded.
        button->perform("AXPress");
        desktop.clock->sleep(load_earlier_pause);
      }
    }
    return std::nullopt;
  });
}

std::expected<Target, ReplyError> reveal_message(const claude_app::Desktop& desktop,
                                                 const contract::SessionId& session,
                                                 std::span<const std::string> message_ids) {
  // Checked before the session is opened, so an untrusted process does nothing on screen.
  if (!desktop.ax->is_trusted(true)) return std::unexpected(ReplyError::needs_access());
  claude_app::open_session(desktop, session);
  std::optional<claude_app::RunningApp> app =
      claude_app::wait_for_session(desktop, session_wait, session.text());
  if (!app) return std::unexpected(ReplyError::session_not_shown());
  // The target owns copies of the session text and ids, so it outlives the caller's span and later
  // searches can redo the lookup.
  Target target{std::move(app->element), app->pid, session.text(),
                std::vector<std::string>(message_ids.begin(), message_ids.end())};
  std::optional<Element> article = wait_for_message(desktop, message_wait, target);
  if (!article) {
    ReplyError error = ReplyError::message_not_shown();
    log_not_found(target, error);
    return std::unexpected(std::move(error));
  }
  // The scroll's result is not checked; the reply was found, so this counts as success.
  article->perform("AXScrollToVisible");
  return target;
}

PinState pin_state(const Element& control) {
  std::optional<std::string> title = control.string("AXTitle");
  // A missing title compares unequal to both, giving unknown.
  if (title == "Unpin chapter") return PinState::pinned;
  if (title == "Pin as chapter") return PinState::unpinned;
  return PinState::unknown;
}

std::optional<Element> pin_control(const Element& element) {
  return claude_app::find_first(element, [](const Element& e) {
    std::optional<std::string> title = e.string("AXTitle");
    return title == "Pin as chapter" || title == "Unpin chapter";
  });
}

std::optional<Element> actions_control(const Element& element) {
  return claude_app::find_first(element, [](const Element& e) {
    std::optional<std::string> title = e.string("AXTitle");
    // A prefix test, so titles with more text after these words also match.
    return title && title->starts_with("Show message actions");
  });
}

// menu_opened persists across poll attempts. It turns true only when the press reports success, so
// a failed press may be tried again on a later attempt.
std::optional<Element> find_pin_control(const Target& target, bool& menu_opened) {
  std::optional<Element> article = find_article(target);
  if (!article) return std::nullopt;
  if (std::optional<Element> control = pin_control(*article)) return control;
  if (!menu_opened) {
    if (std::optional<Element> actions = actions_control(*article)) {
      menu_opened = actions->perform("AXPress");
    }
  }
  return std::nullopt;
}

void collect_articles(const Element& element, std::vector<Element>& articles) {
  // Stops at an article, so articles nested inside another one are not listed separately.
  if (is_article(element)) {
    articles.push_back(element);
    return;
  }
  for (const Element& child : element.elements("AXChildren"))
    collect_articles(child, articles);
}

void collect_controls(const Element& element, std::vector<std::string>& ids,
                      std::vector<std::string>& controls) {
  if (std::optional<std::string> id = element.string("AXDOMIdentifier");
      id && is_reply_dom_id(*id)) {
    ids.push_back(std::move(*id));
  }
  if (has(element, "AXRole", "AXButton") || has(element, "AXRole", "AXCheckBox") ||
      has(element, "AXRole", "AXToggleButton")) {
    // Buttons, check boxes and toggle buttons are all listed. The title is cut to 40 characters,
    // and an untitled control shows as "".
    controls.push_back(first_characters(element.string("AXTitle").value_or(""), 40));
  }
  for (const Element& child : element.elements("AXChildren")) {
    collect_controls(child, ids, controls);
  }
}

std::string debug_list(std::span<const std::string> items) {
  std::string list = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) list += ", ";
    list += json::debug_quoted(items[i]);
  }
  list += "]";
  return list;
}

std::string describe_article(const Element& article) {
  std::vector<std::string> ids, controls;
  collect_controls(article, ids, controls);
  // Example shape: the first 30 characters of the article's title, escaped without quotes, then
  // ids=[...] and, on a second line, controls=[...], each item debug-quoted.
  return escaped(first_characters(article.string("AXTitle").value_or(""), 30)) +
         " ids=" + debug_list(ids) + "\n controls=" + debug_list(controls);
}

void log_not_found(const Target& target, const ReplyError& error) {
  std::vector<Element> articles;
  // The view is searched again at logging time. With no area, the warning shows an empty list.
  if (std::optional<Element> area = claude_app::session_view(target.app, target.session)) {
    collect_articles(*area, articles);
  }
  std::string shown;
  for (std::size_t i = 0; i < articles.size(); ++i) {
    if (i != 0) shown += '\n';
    shown += describe_article(articles[i]);
  }
  log::logger("quillow_server::claude_reply")
      ->warn("{} Looked for {}; Claude Desktop shows:\n{}", error.text(),
             debug_list(target.message_ids), shown);
}

}  // namespace quillow_server::claude_reply

namespace quillow_server::claude_app {

using claude_reply::ReplyError;

std::expected<void, ReplyError> ClaudeUi::show(const contract::SessionId& session,
                                               std::span<const std::string> message_ids) {
  std::lock_guard hold(lock_);
  std::expected<claude_reply::Target, ReplyError> shown =
      claude_reply::reveal_message(desktop_, session, message_ids);
  // Only the outcome matters to show; the target is dropped.
  if (!shown) return std::unexpected(std::move(shown.error()));
  return {};
}

std::expected<void, ReplyError> ClaudeUi::set_pinned(const contract::SessionId& session,
                                                     std::span<const std::string> message_ids,
                                                     bool pinned) {
  std::lock_guard hold(lock_);
  std::expected<claude_reply::Target, ReplyError> shown =
      claude_reply::reveal_message(desktop_, session, message_ids);
  if (!shown) return std::unexpected(std::move(shown.error()));
  const claude_reply::Target& target = *shown;
  const claude_reply::PinState wanted =
      pinned ? claude_reply::PinState::pinned : claude_reply::PinState::unpinned;

  // One flag serves both polls, so the actions menu is opened at most once in the whole call.
  bool menu_opened = false;
  std::optional<macos_ax::Element> control = poll(desktop_, claude_reply::pin_search, [&] {
    return claude_reply::find_pin_control(target, menu_opened);
  });
  if (!control) {
    ReplyError error = ReplyError::no_pin();
    claude_reply::log_not_found(target, error);
    return std::unexpected(std::move(error));
  }
  // An unknown state also differs from the wanted one, so it is pressed as well.
  if (claude_reply::pin_state(*control) != wanted) control->perform("AXPress");
  const bool changed = poll(desktop_, claude_reply::pin_check, [&] {
    // The control is found afresh on each attempt instead of reading the one just pressed.
    std::optional<macos_ax::Element> now = claude_reply::find_pin_control(target, menu_opened);
    return now && claude_reply::pin_state(*now) == wanted;
  });
  if (!changed) return std::unexpected(ReplyError::pin_unchanged());
  return {};
}

}  // namespace quillow_server::claude_app
