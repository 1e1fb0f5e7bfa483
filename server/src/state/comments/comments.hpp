#pragma once

// The comments of one scope: "comments.json" in the scope folder, a record
// list (json_store/records.hpp) under the member "comments", in creation
// order; `all` lists them newest "createdAt" first.
//
// Every stored comment has a trimmed body of 1 to 5000 characters (as added
// or changed here); "editedAt" is the time of the last body change and
// "resolvedAt" is present exactly while the comment is resolved.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/comments.hpp"
#include "json/uuid.hpp"
#include "json_store/io_error.hpp"
#include "json_store/records.hpp"
#include "json_store/store_error.hpp"

namespace quillow_server::json_store {

template <>
struct Record<contract::Comment> {
  static constexpr std::string_view file = "comments.json";
  static constexpr std::string_view member = "comments";
  static const json::Uuid& id(const contract::Comment& c) { return c.id; }
  static std::string_view order(const contract::Comment& c) { return c.created_at.text(); }
  static std::expected<contract::Comment, json::Error> read(json::ValueSource& source) {
    return contract::read_from<contract::Comment>(source);
  }
  static void write(const contract::Comment& c, json::Writer& out) { contract::write(out, c); }
};

}  // namespace quillow_server::json_store

namespace quillow_server::comments {

class Comments {
 public:
  using List = json_store::Records<contract::Comment>;

  // Opens "comments.json" in `scope_folder`; a missing file gives no
  // comments and creates nothing. Errors as json_store::JsonStore::open.
  static std::expected<Comments, json_store::IoError> open(
      const std::filesystem::path& scope_folder);

  // Every comment, newest "createdAt" first (equal times in file order).
  std::vector<contract::Comment> all() const { return list_.all(); }

  // The first comment with `id`, or none.
  std::optional<contract::Comment> get(const json::Uuid& id) const { return list_.get(id); }

  // Removes every comment with `id` and rewrites the file (also when none
  // has it).
  std::expected<void, json_store::IoError> remove(const json::Uuid& id) { return list_.remove(id); }

  // Adds a comment with a new random id: `body` trimmed of Unicode white
  // space must be 1 to 5000 characters (else refused with "shorter than 1
  // characters" or "longer than 5000 characters", and nothing is written);
  // no "editedAt" or "resolvedAt"; `files` in their order. Appends it and
  // rewrites the file; on a write error (kind io) nothing changes.
  std::expected<contract::Comment, json_store::StoreError> add(
      contract::ItemTarget target, std::string_view body, std::vector<contract::FileRef> files,
      const contract::Timestamp& created_at);

  // Changes the first comment with `id` and puts the result in the place of
  // every comment with that id:
  //  - a body is trimmed and checked first (refused as in `add`, even for an
  //    id no comment has) and always sets "editedAt" to `now`, also when the
  //    text is unchanged;
  //  - "resolved" true keeps an existing "resolvedAt", else sets it to `now`;
  //    false removes it; absent leaves it.
  // No comment with `id`: missing, nothing written. Otherwise the file is
  // rewritten, also for the empty change. The look-up and the change are one
  // hold of the store's lock, so a comment removed meanwhile is reported
  // missing, never changed back into the file.
  std::expected<contract::Comment, json_store::StoreError> change(
      const json::Uuid& id, const contract::CommentChange& change, const contract::Timestamp& now);

 private:
  explicit Comments(List list) : list_(std::move(list)) {}
  List list_;
};

}  // namespace quillow_server::comments
