/*
 * Builds the sentence that asks for Accessibility permission, naming the application after the
 * running executable's path. needs_access reads that path through running_executable, passes it to
 * application_name, and hands the name and the caller's action to access_sentence. Each failure
 * along the way ends in a fallback name, not an error.
 */
#include "macos_ax/access.hpp"

#include <system_error>

#include "text/utf8.hpp"

namespace macos_ax {

namespace {

std::optional<std::filesystem::path> running_executable() {
  std::error_code error;
  // The error_code overload reports failure in `error` instead of throwing, and no path then
  // yields "this app".
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

}  // namespace

std::string application_name(const std::optional<std::filesystem::path>& executable) {
  if (!executable) return "this app";
  constexpr std::string_view suffix = ".app";
  // The final name first, then each ancestor folder's, nearest first.
  for (auto part = executable->end(); part != executable->begin();) {
    const std::string name = (--part)->string();
    // The size test admits ".app" itself, which then gives the empty name.
    if (name.size() >= suffix.size() && name.ends_with(suffix) &&
        quillow_server::text::utf8::is_valid(name)) {
      return name.substr(0, name.size() - suffix.size());
    }
  }
  if (executable->has_filename()) {
    std::string own = executable->filename().string();
    if (quillow_server::text::utf8::is_valid(own)) return own;
  }
  return "this app";
}

std::string access_sentence(std::string_view application, std::string_view what) {
  std::string sentence(application);
  sentence += " needs Accessibility access to ";
  sentence += what;
  sentence += ": turn it on in System Settings \u2192 Privacy & Security \u2192 Accessibility";
  return sentence;
}

std::string needs_access(std::string_view what) {
  return access_sentence(application_name(running_executable()), what);
}

}  // namespace macos_ax
