#pragma once

// The user's ticket links: "settings.json" in the data directory, edited by
// hand and never written by the system. Read once, when the server starts;
// a file that does not read (a ticket link with an empty label, a url not
// beginning with "https://", an undeclared member in a link) stops the start.
//
//   {
//     "v": 1,
//     "ticketLinks": [
//       {"label": "Jira", "url": "https://jira.example.com/browse/"}
//     ]
//   }

#include <expected>
#include <filesystem>
#include <vector>

#include "contract/stores.hpp"
#include "json_store/io_error.hpp"
#include "json_store/store.hpp"

namespace quillow_server::settings {

class Settings {
 public:
  // Opens "settings.json" in `data_dir`; a missing file gives no ticket
  // links and creates nothing. Errors as json_store::JsonStore::open.
  static std::expected<Settings, json_store::IoError> open(const std::filesystem::path& data_dir);

  // A copy of the ticket links, in file order. Takes the store's lock.
  std::vector<contract::TicketLink> ticket_links() const;

 private:
  using Store = json_store::JsonStore<contract::Settings>;
  explicit Settings(Store store) : store_(std::move(store)) {}
  Store store_;
};

}  // namespace quillow_server::settings
