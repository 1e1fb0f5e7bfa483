/*
 * Opens "settings.json" through a JsonStore with an empty contract::Settings as its default and
 * returns the ticket links read under the store's lock.
 */
#include "settings/settings.hpp"

#include "expected/expected.hpp"

#include <utility>

namespace quillow_server::settings {

std::expected<Settings, json_store::IoError> Settings::open(const std::filesystem::path& data_dir) {
  VELQUIN_TRY_ASSIGN(auto store, Store::open(data_dir / "settings.json", contract::Settings{}));
  return Settings(std::move(store));
}

std::vector<contract::TicketLink> Settings::ticket_links() const {
  // The whole vector is copied, so the caller keeps no reference into the store.
  return store_.read([](const contract::Settings& s) { return s.ticket_links; });
}

}  // namespace quillow_server::settings
