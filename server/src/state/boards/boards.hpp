#pragma once

// The whiteboards of one scope: the list in "boards.json" of the scope
// folder (a record list under the member "boards", json_store/records.hpp)
// and each board's content (content.hpp).

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "boards/content.hpp"
#include "contract/boards.hpp"
#include "json/uuid.hpp"
#include "json_store/io_error.hpp"
#include "json_store/records.hpp"
#include "json_store/store_error.hpp"

namespace quillow_server::json_store {

template <>
struct Record<contract::Board> {
  static constexpr std::string_view file = "boards.json";
  static constexpr std::string_view member = "boards";
  static const json::Uuid& id(const contract::Board& b) { return b.id; }
  static std::string_view order(const contract::Board& b) { return b.created_at.text(); }
  static std::expected<contract::Board, json::Error> read(json::ValueSource& source) {
    return contract::read_from<contract::Board>(source);
  }
  static void write(const contract::Board& b, json::Writer& out) { contract::write(out, b); }
};

}  // namespace quillow_server::json_store

namespace quillow_server::boards {

class Boards {
 public:
  using List = json_store::Records<contract::Board>;

  // Opens "boards.json" in `scope_folder` (a missing file: no boards,
  // nothing created) and makes the scope's content with no scene open.
  // Errors as json_store::JsonStore::open.
  static std::expected<Boards, json_store::IoError> open(const std::filesystem::path& scope_folder);

  // The boards, newest "createdAt" first (equal times in file order).
  std::vector<contract::Board> all() const { return list_.all(); }

  // The first board with `id`, or none.
  std::optional<contract::Board> get(const json::Uuid& id) const { return list_.get(id); }

  // Makes a board with a new random id, `name` trimmed of Unicode white
  // space (refused when then not 1 to 100 characters: "shorter than 1
  // characters", "longer than 100 characters"; nothing written), created at
  // `time`; appends it and rewrites "boards.json".
  std::expected<contract::Board, json_store::StoreError> create(std::string_view name,
                                                                const contract::Timestamp& time);

  // Gives every board with `id` the new name (already trimmed and checked by
  // the caller), keeping "createdAt" and "id"; returns the first one as
  // renamed. No board with `id`: missing, and "boards.json" is not written.
  // The look-up and the change are one hold of the store's lock.
  std::expected<contract::Board, json_store::StoreError> rename(const json::Uuid& id,
                                                                contract::BoardName name);

  // Removes every board with `id` and returns the first one; its content is
  // left for the caller to drop. No board with `id`: missing, nothing
  // written. The look-up and the removal are one hold of the store's lock.
  std::expected<contract::Board, json_store::StoreError> remove(const json::Uuid& id);

  Content& content() { return content_; }
  const Content& content() const { return content_; }

 private:
  Boards(List list, Content content) : list_(std::move(list)), content_(std::move(content)) {}
  List list_;
  Content content_;
};

}  // namespace quillow_server::boards
