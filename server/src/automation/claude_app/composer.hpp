#pragma once

// The steps of typing a message into a session (ClaudeUi::send): the
// searches over the session's composer, key presses and the pasteboard loan.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "claude_app/app.hpp"
#include "claude_app/desktop.hpp"
#include "claude_app/search.hpp"
#include "desktop_os/pasteboard.hpp"
#include "macos_ax/element.hpp"

namespace quillow_server::claude_composer {

inline constexpr std::uint16_t paste_key = 9;  // with the Command flag
inline constexpr std::uint16_t return_key = 36;
inline constexpr std::chrono::seconds message_box_wait{10};
inline constexpr std::chrono::seconds attachment_wait{10};  // for each file
inline constexpr std::chrono::seconds text_wait{2};

// "AXRole" "AXTextArea" and "AXDescription" "Prompt".
bool is_message_box(const macos_ax::Element& element);
std::optional<macos_ax::Element> find_message_box(const macos_ax::Element& element);
// The "Add" pop-up button.
bool is_add_control(const macos_ax::Element& element);
// One attached file's control: "AXRole" "AXButton", "AXDescription" "Remove "
// and at least one more character.
bool is_remove_control(const macos_ax::Element& element);
// The nearest of the message box's first eight ancestors (its parent first)
// whose subtree holds the "Add" pop-up; none when none does.
std::optional<macos_ax::Element> find_composer(const macos_ax::Element& message_box);

// The attached files the composer of `message_box` shows; 0 without one.
std::size_t attachment_count(const macos_ax::Element& message_box);

// Posts one key press to `pid`: key down, then key up, both with `flags`.
void post_key(desktop_os::Keyboard& keyboard, pid_t pid, std::uint16_t key_code,
              std::uint64_t flags);

// Whether `after` is `before` with `pasted` inserted at one place: what a
// message box holds once a paste reached it and nothing else changed.
bool holds_pasted(std::string_view before, std::string_view after, std::string_view pasted);

// `file` in its lexically normal form when that lies in the attachment store
// `store` as <store>/<sha-256 in lower-case hex>/<name> and both the file (a
// regular file) and its folder are what they claim to be, not symbolic links;
// none otherwise.
std::optional<std::filesystem::path> kept_attachment(const std::filesystem::path& store,
                                                     const std::filesystem::path& file);

// The session's message box, found and focused: polls up to 10 s until the
// running app shows the session's web area with its message box, which takes
// the focus when asked ("AXFocused"). The app and box of that attempt.
struct MessageBox {
  claude_app::RunningApp app;
  macos_ax::Element box;
};
std::optional<MessageBox> wait_for_message_box(const claude_app::Desktop& desktop,
                                               std::string_view session);

// The general pasteboard borrowed from its user: made, it copies the items
// (each with the data of every type it lists that can be read);
// destroyed (on every way out, exceptions included), it clears the pasteboard
// and puts the copies back. A failure to put them back is logged.
class PasteboardLoan {
 public:
  explicit PasteboardLoan(desktop_os::Pasteboard& pasteboard);
  ~PasteboardLoan();
  PasteboardLoan(const PasteboardLoan&) = delete;
  PasteboardLoan& operator=(const PasteboardLoan&) = delete;

 private:
  desktop_os::Pasteboard& pasteboard_;
  const std::vector<desktop_os::PasteboardItem> saved_;
};

}  // namespace quillow_server::claude_composer
