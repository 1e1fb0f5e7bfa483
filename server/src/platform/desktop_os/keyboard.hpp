#pragma once

// Keyboard events posted to one process (on macOS, CGEventPostToPid), and the
// stand-in that records them and hands them to a listener instead of any
// real input.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace quillow_server::desktop_os {

struct KeyEvent {
  pid_t pid = 0;
  std::uint16_t key_code = 0;  // virtual key code: 9 is V, 36 is Return
  std::uint64_t flags = 0;     // modifier flags: 0x100000 is Command
  bool down = true;            // key down, else key up
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

inline constexpr std::uint64_t command_flag = 0x100000;

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Posts one event to the process; an event that cannot be made is dropped.
  virtual void post(const KeyEvent& event) = 0;
};

// Records every event and hands it to the listener, if one is set.
// Thread-safe; the listener runs on the poster's thread without the
// recorder's lock held.
class RecordingKeyboard final : public Keyboard {
 public:
  void post(const KeyEvent& event) override;

  void on_post(std::function<void(const KeyEvent&)> listener);
  std::vector<KeyEvent> posted() const;

 private:
  mutable std::mutex mutex_;
  std::vector<KeyEvent> posted_;
  std::function<void(const KeyEvent&)> listener_;
};

}  // namespace quillow_server::desktop_os
