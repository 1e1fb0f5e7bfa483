#include "settings/settings.hpp"

#include <utility>

namespace quillow_server::settings {

std::expected<Settings, json_store::IoError> Settings::open(const std::filesystem::path& data_dir) {
  auto store = Store::open(data_dir / "settings.json", contract::Settings{});
  if (!store) return std::unexpected(std::move(store.error()));
  return Settings(std::move(*store));
}

std::vector<contract::TicketLink> Settings::ticket_links() const {
  return store_.read([](const contract::Settings& s) { return s.ticket_links; });
}

}  // namespace quillow_server::settings
