#pragma once

// The sessions of one scope that the user marked as favorites:
// "favorites.json" in the scope folder.
//
//   {
//     "v": 1,
//     "ids": [
//       "local_…"
//     ]
//   }
//
// Ids are any strings (not checked as session ids). The list is ascending in
// byte order after every addition; a list edited by hand keeps its order
// until then.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "contract/stores.hpp"
#include "json_store/io_error.hpp"
#include "json_store/store.hpp"

namespace quillow_server::favorites {

// The payload: "ids", required (schema/stores.json).
using FavoritesFile = contract::FavoritesFile;

class Favorites {
 public:
  // Opens "favorites.json" in `scope_folder`; a missing file gives no ids
  // and creates nothing. Errors as json_store::JsonStore::open.
  static std::expected<Favorites, json_store::IoError> open(
      const std::filesystem::path& scope_folder);

  // Whether an id equal to `session_id`, byte for byte, is in the list.
  // Takes the store's lock.
  bool contains(std::string_view session_id) const;

  // Favorite: appends the id (even when present) and sorts the list
  // ascending, stably. Not favorite: removes every equal id. Rewrites the
  // file in both cases, also when nothing changed. Takes the lock across the
  // write; on a write error nothing changes.
  std::expected<void, json_store::IoError> set(bool favorite, std::string_view session_id);

  // The check and the change in one hold of the lock: when the id's state
  // already is `favorite`, nothing is written and the result is false;
  // otherwise as `set`, and the result is true. For callers that report a
  // change only when one happened: two concurrent calls cannot both report
  // it, nor leave the id in the list twice.
  std::expected<bool, json_store::IoError> change(bool favorite, std::string_view session_id);

  // A copy of the list, in stored order.
  std::vector<std::string> ids() const;

 private:
  using Store = json_store::JsonStore<FavoritesFile>;
  explicit Favorites(Store store) : store_(std::move(store)) {}
  Store store_;
};

}  // namespace quillow_server::favorites
