#pragma once

// Launch at login. The menu only asks whether it is on and switches it; on
// this platform it is an XDG autostart entry that starts the program with
// "--hidden".

#include <expected>
#include <filesystem>
#include <string>

namespace quillow_desktop::platform {

class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;
  virtual std::expected<bool, std::string> is_enabled() const = 0;
  virtual std::expected<void, std::string> enable() = 0;
  virtual std::expected<void, std::string> disable() = 0;
};

// The autostart entry `dir`/local.quillow.desktop starting `program`.
class XdgAutostart final : public LaunchAtLogin {
 public:
  XdgAutostart(std::filesystem::path dir, std::filesystem::path program)
      : file_(std::move(dir) / "local.quillow.desktop"), program_(std::move(program)) {}

  const std::filesystem::path& file() const { return file_; }

  // On when the entry exists and is neither "Hidden=true" nor
  // "X-GNOME-Autostart-enabled=false". An unreadable entry is an error.
  std::expected<bool, std::string> is_enabled() const override;
  // Writes the entry (creating the folder), replacing any older one.
  std::expected<void, std::string> enable() override;
  // Removes the entry; a missing one is already off.
  std::expected<void, std::string> disable() override;

 private:
  std::filesystem::path file_;
  std::filesystem::path program_;
};

// The Exec value starting `program` with "--hidden": the path quoted as a
// desktop entry's command line wants it ("\"", "`", "$" and "\\" escaped
// inside the quotes, "%" doubled), then the string-value escaping of "\\".
std::string autostart_exec(const std::filesystem::path& program);

// The program to start at login: $APPIMAGE when set (the image, not its
// mount), else this executable.
std::filesystem::path this_program();

}  // namespace quillow_desktop::platform
