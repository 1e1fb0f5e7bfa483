#pragma once

// The general pasteboard (on macOS, NSPasteboard), and the stand-in that
// keeps it in memory, apart from any real clipboard.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillow_server::desktop_os {

// The data of one type of a pasteboard item ("public.utf8-plain-text", ...).
struct PasteboardEntry {
  std::string type;
  std::string data;
  friend bool operator==(const PasteboardEntry&, const PasteboardEntry&) = default;
};
// One pasteboard item: its types in order, each with its data.
using PasteboardItem = std::vector<PasteboardEntry>;

inline constexpr std::string_view plain_text_type = "public.utf8-plain-text";
inline constexpr std::string_view file_url_type = "public.file-url";

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // Copies of the items now on the pasteboard, in order; a type whose data
  // cannot be read is left out. Empty when the pasteboard is empty or cannot
  // be read.
  virtual std::vector<PasteboardItem> items() const = 0;
  virtual void clear() = 0;
  // Adds one item holding the file URL of `path` (UTF-8 text).
  virtual void write_file_url(std::string_view path) = 0;
  // Adds `text` under `type` to the first item (making it when there is none).
  virtual void set_string(std::string_view text, std::string_view type) = 0;
  // Adds the items, in order.
  virtual void write_items(const std::vector<PasteboardItem>& items) = 0;
};

// "file://" and the path with every byte outside the unreserved characters,
// "/" and a few path characters percent-encoded, as a file URL is written.
std::string file_url(std::string_view path);

// The pasteboard in memory. Thread-safe.
class MemoryPasteboard final : public Pasteboard {
 public:
  std::vector<PasteboardItem> items() const override;
  void clear() override;
  void write_file_url(std::string_view path) override;
  void set_string(std::string_view text, std::string_view type) override;
  void write_items(const std::vector<PasteboardItem>& items) override;

 private:
  mutable std::mutex mutex_;
  std::vector<PasteboardItem> items_;
};

}  // namespace quillow_server::desktop_os
