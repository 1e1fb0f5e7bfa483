#include "claude_desktop/local_storage_watch.hpp"

#include <chrono>
#include <system_error>

#include "contract/host.hpp"
#include "log/log.hpp"
#include "text/utf8.hpp"

namespace quillow_server::claude_desktop::local_storage_watch {
namespace {

constexpr std::string_view kTarget = "quillow_server::claude_desktop::local_storage_watch";

}  // namespace

namespace detail {

void warn_storage_not_read(std::string_view text) {
  log::logger(kTarget)->warn("Claude Desktop's Local Storage not read: {}", text);
}

void warn_item_not_read(std::string_view key, std::string_view text) {
  log::logger(kTarget)->warn("{} not read, format changed? {}", key, text);
}

}  // namespace detail

std::string web_origin() {
  return "https://" + std::string(contract::claude_web_host);
}

void reload(const std::filesystem::path& folder, const Items& items,
            const std::function<void()>& on_change) {
  std::error_code ec;
  (void)std::filesystem::status(folder, ec);
  if (ec) return;
  auto storage = local_storage::LocalStorage::open(folder);
  if (!storage) {
    detail::warn_storage_not_read(storage.error().text);
    return;
  }
  bool changed = false;
  for (const auto& item : items)
    changed = item->refresh(*storage) || changed;
  if (changed) on_change();
}

bool is_data(const std::filesystem::path& path) {
  // A name that is not UTF-8 text is not one of LevelDB's own, so it counts.
  const std::string name = path.filename().string();
  if (!text::utf8::is_valid(name)) return true;
  return !(name.starts_with("LOG") || name.starts_with("LOCK"));
}

std::expected<watch::Watcher, watch::WatchError> watch_local_storage(
    std::filesystem::path folder, Items items, std::function<void()> on_change) {
  local_storage::remove_leftover_copies();
  reload(folder, items, on_change);
  auto handler = [folder, items = std::move(items), on_change = std::move(on_change)](
                     std::vector<std::filesystem::path>) { reload(folder, items, on_change); };
  return watch::watch({watch::WatchPath{folder, false}}, std::chrono::milliseconds(300), is_data,
                      std::move(handler));
}

}  // namespace quillow_server::claude_desktop::local_storage_watch
