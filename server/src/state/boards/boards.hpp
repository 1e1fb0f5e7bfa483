#pragma once

// The whiteboards of one scope: the list in "boards.json" of the scope
// folder (a record list under the member "boards", json_store/records.hpp)
// and each board's content (content.hpp).

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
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

  // What `remove_with_content` did: the board taken off the list, and how
  // deleting its folder went (the board is off the list either way).
  struct Removal {
    contract::Board board;
    std::expected<void, json_store::IoError> content;
  };

  // `remove`, then Content::drop of the board, with no save or file write of
  // any board of the scope in between or still running: each of those either
  // ended before the removal or finds the board gone, so none can leave a
  // file behind in the deleted folder or fail half-way in it. No board with
  // `id`: missing, nothing written or deleted.
  std::expected<Removal, json_store::StoreError> remove_with_content(const json::Uuid& id);

  // Content::save_scene of a board still on the list, while no removal runs:
  // missing when the board is not (or no longer) listed, `io` for the
  // content's error. Saves of different boards still run at once.
  std::expected<std::int64_t, json_store::StoreError> save_scene(const json::Uuid& board,
                                                                 const contract::SceneSave& save,
                                                                 const contract::Timestamp& time);

  // The same with the scene given as its compact text (read_scene_save).
  std::expected<std::int64_t, json_store::StoreError> save_scene(const json::Uuid& board,
                                                                 SceneSaveText save,
                                                                 const contract::Timestamp& time);

  // Content::put_file of a board still on the list, likewise.
  std::expected<void, json_store::StoreError> put_file(const json::Uuid& board,
                                                       const contract::BoardFile& file);

  // Content::scene_text of a board still on the list, likewise: a read that
  // a removal has begun before answers missing, and opens nothing (a scene
  // store opened for a deleted board would be kept, empty, for good).
  std::expected<std::string, json_store::StoreError> scene_text(const json::Uuid& board);

  // Content::files of a board still on the list, likewise.
  std::expected<std::vector<contract::BoardFile>, json_store::StoreError> files(
      const json::Uuid& board);

  // Content::board_dir.
  std::filesystem::path board_dir(const json::Uuid& board) const {
    return content_.board_dir(board);
  }

  // Where a test may hold or fail a board operation: each runs the hook, when
  // one is set, with the board's id while it holds the removal lock (a
  // removal before taking the board off the list; a save before writing).
  // None is set in a running program.
  enum class Step { removing, saving };
  using StepHook = void (*)(Step, const json::Uuid& board);
  static void set_step_hook(StepHook hook);

 private:
  Boards(List list, Content content)
      : list_(std::move(list)),
        content_(std::move(content)),
        removals_(std::make_unique<std::shared_mutex>()) {}
  List list_;
  // Reached only through the operations above, each under the removal lock.
  Content content_;
  // Shared by each content operation while it checks that the board is
  // listed and reads or writes; exclusive for a removal and the deletion of
  // its folder. Taken before any other lock of the scope's boards. It guards
  // no data of its own (the list and the content have their locks), so it
  // is a plain lock: an error thrown while it is held (a full memory, say)
  // fails that request and leaves the lock free for the next.
  std::unique_ptr<std::shared_mutex> removals_;
};

}  // namespace quillow_server::boards
