/*
 * Builds percent-encoded file URLs and keeps pasteboard items in a vector under one mutex.
 * `set_string` edits only the first item; the other writes append.
 */
#include "desktop_os/pasteboard.hpp"

namespace quillow_server::desktop_os {

std::string file_url(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    // Passes unreserved letters, digits and "-._~" along with "/" and sub-delimiter path
    // characters; every other byte is encoded.
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                       std::string_view("-._~/!$&'()*+,;=:@").find(c) != std::string_view::npos;
    if (plain) {
      url += c;
    } else {
      url += '%';
      // Writes the byte as two uppercase hex digits: a space (0x20) becomes %20. Non-ASCII UTF-8
      // is therefore encoded byte by byte.
      url += hex[b >> 4];
      url += hex[b & 0x0F];
    }
  }
  return url;
}

std::vector<PasteboardItem> MemoryPasteboard::items() const {
  std::lock_guard hold(mutex_);
  return items_;
}

void MemoryPasteboard::clear() {
  std::lock_guard hold(mutex_);
  items_.clear();
}

void MemoryPasteboard::write_file_url(std::string_view path) {
  std::lock_guard hold(mutex_);
  items_.push_back({PasteboardEntry{std::string(file_url_type), file_url(path)}});
}

void MemoryPasteboard::set_string(std::string_view text, std::string_view type) {
  std::lock_guard hold(mutex_);
  if (items_.empty()) items_.emplace_back();
  PasteboardItem& first = items_.front();
  // An existing entry of this type is overwritten in place, keeping its position in the item.
  // Otherwise the new entry goes at the item's end.
  for (PasteboardEntry& entry : first) {
    if (entry.type == type) {
      entry.data = text;
      return;
    }
  }
  first.push_back(PasteboardEntry{std::string(type), std::string(text)});
}

void MemoryPasteboard::write_items(const std::vector<PasteboardItem>& items) {
  std::lock_guard hold(mutex_);
  items_.insert(items_.end(), items.begin(), items.end());
}

}  // namespace quillow_server::desktop_os
