#pragma once

// Opening a URL with the application that handles its scheme (on macOS,
// NSWorkspace openURL:), and the stand-in that records the URLs instead.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillow_server::desktop_os {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Asks the system to open `url`; whether it did is not reported.
  virtual void open(std::string_view url) = 0;
};

// Records every URL and hands it to the listener, if one is set; never
// starts a program. Thread-safe; the listener runs on the caller's thread
// without the recorder's lock held.
class RecordingUrlOpener final : public UrlOpener {
 public:
  void open(std::string_view url) override;

  void on_open(std::function<void(const std::string&)> listener);
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::function<void(const std::string&)> listener_;
};

}  // namespace quillow_server::desktop_os
