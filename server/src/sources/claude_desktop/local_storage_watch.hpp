#pragma once

// Keeps values parsed from Claude Desktop's Local Storage current: reads the
// stored items from a fresh copy of the database at start and whenever the
// database folder changes, and calls the caller back when a value changed.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "claude_desktop/local_storage.hpp"
#include "json/error.hpp"
#include "sync/poison.hpp"
#include "watch/watch.hpp"

namespace quillow_server::claude_desktop::local_storage_watch {

// "https://" and Claude's web host: the origin Claude Desktop stores its items under.
std::string web_origin();

// One stored item kept in memory.
class Refresh {
 public:
  virtual ~Refresh() = default;
  // Re-reads the item from `storage` and updates the kept value; true when the
  // value changed. Failures are logged and keep the value.
  virtual bool refresh(local_storage::LocalStorage& storage) = 0;
};

namespace detail {
void warn_storage_not_read(std::string_view text);
void warn_item_not_read(std::string_view key, std::string_view text);
}  // namespace detail

template <class T>
class StoredItem final : public Refresh {
 public:
  // Parses the item's text; receives none when the item is absent.
  using Loader = std::function<std::expected<T, json::Error>(std::optional<std::string_view>)>;

  StoredItem(std::string key, Loader loader, std::shared_ptr<sync::SharedMutex<T>> value)
      : key_(std::move(key)), loader_(std::move(loader)), value_(std::move(value)) {}

  // Reads and parses without any lock; then takes the value's write lock
  // ("local storage item lock", fatal when poisoned) only to compare and
  // replace. A read failure other than "absent" warns "Claude Desktop's Local
  // Storage not read: {}", a parse failure "{key} not read, format changed?
  // {}"; both keep the value and return false.
  bool refresh(local_storage::LocalStorage& storage) override {
    auto text = storage.item(web_origin(), key_);
    if (!text) {
      detail::warn_storage_not_read(text.error().text);
      return false;
    }
    auto loaded = loader_(text->has_value() ? std::optional<std::string_view>(**text)
                                            : std::optional<std::string_view>());
    if (!loaded) {
      detail::warn_item_not_read(key_, loaded.error().text());
      return false;
    }
    auto guard = value_->write();
    if (*guard == *loaded) return false;
    *guard = std::move(*loaded);
    return true;
  }

 private:
  const std::string key_;
  const Loader loader_;
  const std::shared_ptr<sync::SharedMutex<T>> value_;
};

using Items = std::vector<std::shared_ptr<Refresh>>;

// One reload: a missing or unreadable folder is passed over silently; a copy
// that cannot be made or opened warns "Claude Desktop's Local Storage not
// read: {}" and changes nothing; otherwise every item is refreshed in order
// and `on_change` is called once when any value changed. The copy is removed
// before returning. Blocks on file reads.
void reload(const std::filesystem::path& folder, const Items& items,
            const std::function<void()>& on_change);

// Whether a changed path in the database folder matters: not when its file
// name begins with "LOG" or "LOCK" (LevelDB's own log and lock files).
bool is_data(const std::filesystem::path& path);

// Removes copies left by a crashed run, reloads once on the calling thread,
// then watches `folder` (not recursively, 300 ms debounce, `is_data`) and
// reloads for every batch on the watcher's thread (where `on_change` is
// called). A missing folder is warned about by the watcher and never reloaded.
std::expected<watch::Watcher, watch::WatchError> watch_local_storage(
    std::filesystem::path folder, Items items, std::function<void()> on_change);

}  // namespace quillow_server::claude_desktop::local_storage_watch
