/*
 * Types a message into a session: it checks each attachment path against the store, opens the
 * session, waits for its focused message box, pastes each file and then the text through the
 * general pasteboard, checks each paste in the accessibility tree, and only then presses Return.
 * The free functions are send's pieces: tree tests for the box and its add and remove controls, an
 * attachment count, key posting, a test that a paste landed whole, the store check and the
 * pasteboard loan. The loan's destructor restores the user's pasteboard on every way out of send,
 * which holds the handle's lock throughout.
 */
#include "claude_app/composer.hpp"

#include <algorithm>

#include "claude_app/claude_ui.hpp"
#include "claude_app/search.hpp"
#include "log/log.hpp"
#include "text/utf8.hpp"

namespace quillow_server::claude_composer {

using claude_app::has;
using macos_ax::Element;

bool is_message_box(const Element& element) {
  return has(element, "AXRole", "AXTextArea") && has(element, "AXDescription", "Prompt");
}

std::optional<Element> find_message_box(const Element& element) {
  return claude_app::find_first(element, is_message_box);
}

bool is_add_control(const Element& element) {
  return has(element, "AXRole", "AXPopUpButton") && has(element, "AXDescription", "Add");
}

bool is_remove_control(const Element& element) {
  constexpr std::string_view prefix = "Remove ";
  if (!has(element, "AXRole", "AXButton")) return false;
  std::optional<std::string> description = element.string("AXDescription");
  // The size test demands at least one character after "Remove ", so a bare "Remove " does not
  // count.
  return description && description->size() > prefix.size() && description->starts_with(prefix);
}

std::optional<Element> find_composer(const Element& message_box) {
  std::optional<Element> ancestor = message_box.element("AXParent");
  // Climbs at most eight ancestors, parent first, and stops early when an element has no
  // "AXParent".
  for (int tested = 0; ancestor && tested < 8; ++tested) {
    // The nearest ancestor whose subtree holds the "Add" control becomes the composer. Remove
    // controls are then counted over that whole subtree.
    if (claude_app::count_matching(*ancestor, is_add_control) != 0) return ancestor;
    ancestor = ancestor->element("AXParent");
  }
  return std::nullopt;
}

std::size_t attachment_count(const Element& message_box) {
  std::optional<Element> composer = find_composer(message_box);
  // Without a composer the count is 0, so an attachment can never be seen to arrive.
  return composer ? claude_app::count_matching(*composer, is_remove_control) : 0;
}

void post_key(desktop_os::Keyboard& keyboard, pid_t pid, std::uint16_t key_code,
              std::uint64_t flags) {
  // Down and then up with the same flags, so the Command flag covers the whole key press.
  keyboard.post({.pid = pid, .key_code = key_code, .flags = flags, .down = true});
  keyboard.post({.pid = pid, .key_code = key_code, .flags = flags, .down = false});
}

bool holds_pasted(std::string_view before, std::string_view after, std::string_view pasted) {
  // The length test rules out every other change: `after` must be exactly `before` plus `pasted`.
  if (after.size() != before.size() + pasted.size()) return false;
  // The insertion point can only lie where `after` still agrees with `before`
  // on both sides of it.
  const std::size_t prefix =
      std::mismatch(before.begin(), before.end(), after.begin()).first - before.begin();
  const std::size_t suffix =
      std::mismatch(before.rbegin(), before.rend(), after.rbegin()).first - before.rbegin();
  // Example: before "ab", pasted "X", after "aXb" gives prefix 1 and suffix 1, so at runs from 1
  // to 1 and after.substr(1, 1) is "X", which returns true. With before "aa" and after "aaa", at
  // runs from 0 to 2. With an empty before, only at 0 is tried, so after must equal pasted.
  for (std::size_t at = before.size() - std::min(suffix, before.size()); at <= prefix; ++at) {
    if (after.substr(at, pasted.size()) == pasted) return true;
  }
  return false;
}

namespace {

bool is_digest(const std::string& name) {
  // Exactly 64 characters of lower-case hex. Upper-case digits are refused.
  return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

std::optional<std::filesystem::path> kept_attachment(const std::filesystem::path& store,
                                                     const std::filesystem::path& file) {
  // Only lexical: ".." and "." are folded without following links, which the symlink checks below
  // make up for.
  const std::filesystem::path normal = file.lexically_normal();
  const std::filesystem::path relative = normal.lexically_relative(store.lexically_normal());
  // The relative path must be exactly two parts, the digest folder and a file name. A path outside
  // the store starts with "..", which fails the digest test, and a path lexically_relative cannot
  // relate comes back empty and fails the count.
  const std::vector<std::filesystem::path> parts(relative.begin(), relative.end());
  if (parts.size() != 2 || !is_digest(parts[0].string()) || parts[1] == "." || parts[1] == ".." ||
      parts[1].empty()) {
    return std::nullopt;
  }
  // symlink_status looks at the links themselves: a link in the store's place
  // of a file or folder is refused, wherever it points.
  std::error_code error;
  const auto folder_type = std::filesystem::symlink_status(normal.parent_path(), error).type();
  // A failed status call, a missing folder or a link in its place all refuse the file.
  if (error || folder_type != std::filesystem::file_type::directory) return std::nullopt;
  const auto file_type = std::filesystem::symlink_status(normal, error).type();
  if (error || file_type != std::filesystem::file_type::regular) return std::nullopt;
  // The normal form is returned because send pastes this path and no other spelling.
  return normal;
}

std::optional<MessageBox> wait_for_message_box(const claude_app::Desktop& desktop,
                                               std::string_view session) {
  // Each attempt redoes the whole search: app, session area, box and focus.
  return claude_app::poll(desktop, message_box_wait, [&]() -> std::optional<MessageBox> {
    std::optional<claude_app::RunningApp> app = claude_app::find_app(desktop);
    if (!app) return std::nullopt;
    std::optional<Element> area = claude_app::session_view(app->element, session);
    if (!area) return std::nullopt;
    std::optional<Element> box = find_message_box(*area);
    if (!box) return std::nullopt;
    // Focus is asked for on every attempt. The attempt succeeds only when the app's focused
    // element is this very box, so a box that never takes the focus keeps polling until
    // message_box_wait runs out.
    box->set_bool("AXFocused", true);
    std::optional<Element> focused = app->element.element("AXFocusedUIElement");
    if (!focused || *focused != *box) return std::nullopt;
    return MessageBox{std::move(*app), std::move(*box)};
  });
}

PasteboardLoan::PasteboardLoan(desktop_os::Pasteboard& pasteboard)
    : pasteboard_(pasteboard), saved_(pasteboard.items()) {}

PasteboardLoan::~PasteboardLoan() {
  try {
    // Clearing first means an empty saved list leaves the pasteboard empty. Any exception is
    // caught and logged, because it must not escape a destructor.
    pasteboard_.clear();
    if (!saved_.empty()) pasteboard_.write_items(saved_);
  } catch (const std::exception& error) {
    log::logger("quillow_server::claude_composer")
        ->error("the pasteboard could not be put back: {}", error.what());
  }
}

}  // namespace quillow_server::claude_composer

namespace quillow_server::claude_app {

using claude_composer::ComposeError;
using macos_ax::Element;

std::expected<void, ComposeError> ClaudeUi::send(const contract::SessionId& session,
                                                 std::string_view text,
                                                 std::span<const std::filesystem::path> files) {
  // The lock covers every wait below, so a second send, show or set_pinned waits for this whole
  // call.
  std::lock_guard hold(lock_);
  const Desktop& desktop = desktop_;
  // is_trusted is called with true, so the system may show its request; this returns at once while
  // the process is not trusted.
  if (!desktop.ax->is_trusted(true)) return std::unexpected(ComposeError::needs_access());
  // The checked paths are the ones pasted: an unchecked spelling of the same
  // path (through ".." after a link) could name another file.
  std::vector<std::filesystem::path> kept;
  // Every file is checked before anything happens on screen, so one refused path stops the send
  // before the deep link is opened.
  for (const std::filesystem::path& file : files) {
    std::optional<std::filesystem::path> checked =
        claude_composer::kept_attachment(attachments_, file);
    if (!checked) return std::unexpected(ComposeError::file_not_attached());
    kept.push_back(std::move(*checked));
  }

  open_session(desktop, session);
  std::optional<claude_composer::MessageBox> found =
      claude_composer::wait_for_message_box(desktop, session.text());
  if (!found) return std::unexpected(ComposeError::no_message_box());
  const Element& box = found->box;
  const pid_t pid = found->app.pid;

  // The loan starts only once the box is found, so the failures above never touch the pasteboard.
  // From here on, each return runs its destructor.
  claude_composer::PasteboardLoan loan(*desktop.pasteboard);
  for (const std::filesystem::path& file : kept) {
    // The target is counted before each paste: every file must add exactly one more remove control
    // to what the composer showed.
    const std::size_t wanted = claude_composer::attachment_count(box) + 1;
    desktop.pasteboard->clear();
    // The native path is turned into UTF-8 lossily before it goes to the pasteboard as a file URL.
    desktop.pasteboard->write_file_url(text::utf8::lossy(file.native()));
    claude_composer::post_key(*desktop.keyboard, pid, claude_composer::paste_key,
                              desktop_os::command_flag);
    const bool attached = poll(desktop, claude_composer::attachment_wait,
                               [&] { return claude_composer::attachment_count(box) >= wanted; });
    if (!attached) return std::unexpected(ComposeError::file_not_attached());
  }

  // What the box held before the paste: the paste must add the text to it and
  // change nothing else, so that leftovers are never sent for the text.
  const std::string before = box.string("AXValue").value_or("");
  desktop.pasteboard->clear();
  desktop.pasteboard->set_string(text, desktop_os::plain_text_type);
  claude_composer::post_key(*desktop.keyboard, pid, claude_composer::paste_key,
                            desktop_os::command_flag);
  // Both must hold on one attempt: the value is `before` with the text inserted at one place, and
  // the box still has the focus.
  const bool typed = poll(desktop, claude_composer::text_wait, [&] {
    std::optional<std::string> value = box.string("AXValue");
    if (!value || !claude_composer::holds_pasted(before, *value, text)) return false;
    std::optional<Element> focused = found->app.element.element("AXFocusedUIElement");
    return focused && *focused == box;
  });
  if (!typed) return std::unexpected(ComposeError::text_not_typed());
  // Return carries no modifier flags and is posted only after the text check passed.
  claude_composer::post_key(*desktop.keyboard, pid, claude_composer::return_key, 0);
  return {};
}

}  // namespace quillow_server::claude_app
