#include "macos_ax/access.hpp"

#include <system_error>

namespace macos_ax {

namespace {

// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool is_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > s.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
      if (c < lo || c > hi) return false;
    }
    i += length;
  }
  return true;
}

std::optional<std::filesystem::path> running_executable() {
  std::error_code error;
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
    if (name.size() >= suffix.size() && name.ends_with(suffix) && is_utf8(name)) {
      return name.substr(0, name.size() - suffix.size());
    }
  }
  if (executable->has_filename()) {
    std::string own = executable->filename().string();
    if (is_utf8(own)) return own;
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
