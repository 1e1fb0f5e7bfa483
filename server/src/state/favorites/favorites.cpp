/*
 * Keeps the scope's favorite session ids in one JSON store opened at "favorites.json", reading
 * under the store's lock through `read` and editing through `update` or `update_if`. `has` and
 * `apply` are the shared steps: a byte-wise membership test, and either append-then-sort or
 * remove-every-equal-id.
 */
#include "favorites/favorites.hpp"

#include "expected/expected.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace quillow_server::favorites {
namespace {

bool has(const FavoritesFile& file, std::string_view id) {
  return std::find(file.ids.begin(), file.ids.end(), id) != file.ids.end();
}

void apply(FavoritesFile& file, bool favorite, std::string_view id) {
  if (favorite) {
    // Appended even when already present; stable_sort then places it after the equal id, so the
    // duplicate stays until a removal erases both.
    file.ids.emplace_back(id);
    std::stable_sort(file.ids.begin(), file.ids.end());
  } else {
    std::erase(file.ids, id);
  }
}

}  // namespace

std::expected<Favorites, json_store::IoError> Favorites::open(
    const std::filesystem::path& scope_folder) {
  VELQUIN_TRY_ASSIGN(auto store, Store::open(scope_folder / "favorites.json", FavoritesFile{}));
  return Favorites(std::move(store));
}

bool Favorites::contains(std::string_view session_id) const {
  return store_.read([&](const FavoritesFile& file) { return has(file, session_id); });
}

std::expected<void, json_store::IoError> Favorites::set(bool favorite,
                                                        std::string_view session_id) {
  return store_.update([&](FavoritesFile& file) { apply(file, favorite, session_id); });
}

std::expected<bool, json_store::IoError> Favorites::change(bool favorite,
                                                           std::string_view session_id) {
  auto changed = store_.update_if([&](FavoritesFile& file) -> std::optional<bool> {
    // Returning nothing makes update_if skip the write, so `change` answers false and leaves the
    // file as it was.
    if (has(file, session_id) == favorite) return std::nullopt;
    apply(file, favorite, session_id);
    return true;
  });
  VELQUIN_TRY_ASSIGN(const auto done, std::move(changed));
  return done.has_value();
}

std::vector<std::string> Favorites::ids() const {
  return store_.read([](const FavoritesFile& file) { return file.ids; });
}

}  // namespace quillow_server::favorites
