/*
 * Manages the login autostart entry as a desktop file: is_enabled reads it, enable writes it with
 * an Exec line built by autostart_exec, and disable removes it. this_program picks the path that
 * Exec starts. Failures come back as text naming the file, and the filesystem calls all take an
 * error_code rather than throw.
 */
#include "autostart.hpp"

#include <fmt/format.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "context.hpp"

namespace quillow_desktop::platform {

std::string autostart_exec(const std::filesystem::path& program) {
  std::string quoted = "\"";
  for (const char c : program.string()) {
    // Characters special inside a quoted argument get a backslash, so a path /opt/a$b becomes
    // "/opt/a\$b" inside the quotes.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A percent sign would begin a field code in Exec, so it is doubled: "50%" becomes "50%%".
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += "\" --hidden";
  // A desktop entry's string values escape the backslash once more.
  std::string value;
  // Second pass: every backslash, including those added above, is doubled, so "\$" is written as
  // "\\$".
  for (const char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::filesystem::path this_program() {
  // An empty APPIMAGE counts as unset.
  if (const char* image = std::getenv("APPIMAGE"); image && *image) return image;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // A link that cannot be read gives an empty path, not an error.
  return ec ? std::filesystem::path{} : self;
}

std::expected<bool, std::string> XdgAutostart::is_enabled() const {
  std::ifstream in(file_);
  if (!in) {
    // A missing entry reads as off rather than as an error.
    if (errno == ENOENT) return false;
    return std::unexpected(fmt::format("{}: {}", file_.string(), std::strerror(errno)));
  }
  std::string line;
  // Starts on, and any matching line turns it off; no line turns it back on, so the order of the
  // lines does not matter.
  bool enabled = true;
  while (std::getline(in, line)) {
    // substr(7) is the text after "Hidden="; only the exact value "true" counts, the same way
    // substr(26) below takes the value after the other key.
    if (line.starts_with("Hidden=") && line.substr(7) == "true") enabled = false;
    if (line.starts_with("X-GNOME-Autostart-enabled=") && line.substr(26) == "false")
      enabled = false;
  }
  // Only bad() is an error; reaching the end of the file sets eof and fail, which are normal here.
  if (in.bad()) return std::unexpected(fmt::format("{}: read error", file_.string()));
  return enabled;
}

std::expected<void, std::string> XdgAutostart::enable() {
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", file_.parent_path().string(), ec.message()));
  const auto text = fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nExec={}\nTerminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      main::product_name, autostart_exec(program_));
  // Written beside the entry and renamed over it, so a session that starts
  // meanwhile never reads half an entry.
  auto temporary = file_;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text;
    out.close();
    if (!out) return std::unexpected(fmt::format("{}: cannot write", temporary.string()));
  }
  // The rename replaces an existing entry in one step, so a reader sees the old entry or the new
  // one.
  std::filesystem::rename(temporary, file_, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", file_.string(), ec.message()));
  return {};
}

std::expected<void, std::string> XdgAutostart::disable() {
  std::error_code ec;
  // Removing a missing file is not an error, so disabling twice succeeds.
  std::filesystem::remove(file_, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", file_.string(), ec.message()));
  return {};
}

}  // namespace quillow_desktop::platform
