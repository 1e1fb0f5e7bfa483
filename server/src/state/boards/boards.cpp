/*
 * Implements a scope's boards by pairing the list of boards with their content. Each list change
 * goes through the list store's update_if, so the look-up and the change happen under one hold of
 * its lock. Content reads and writes take a shared_mutex in shared mode and first check that the
 * board is still listed. A removal takes the same mutex exclusively, so taking the board off the
 * list and dropping its folder happen with no content operation in between. A test hook can pause
 * or fail operations at a named step.
 */
#include "boards/boards.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "contract/parse_trimmed.hpp"
#include "expected/expected.hpp"

namespace quillow_server::boards {

using json_store::RecordList;
using json_store::StoreError;

namespace {

// Atomic so a test may set or clear the hook while board operations on other threads read it; the
// release store pairs with the acquire load in at_step.
std::atomic<Boards::StepHook> step_hook{nullptr};

void at_step(Boards::Step step, const json::Uuid& board) {
  if (const auto hook = step_hook.load(std::memory_order_acquire)) hook(step, board);
}

// Turns an update_if result into a board or an error: an I/O failure becomes StoreError::from_io,
// and a nullopt from the lambda (no board with the id) becomes missing.
std::expected<contract::Board, StoreError> outcome(
    std::expected<std::optional<contract::Board>, json_store::IoError> done) {
  VELQUIN_TRY_ASSIGN(auto found, expected::transform_error(std::move(done), StoreError::from_io));
  if (!found) return std::unexpected(StoreError::missing());
  return std::move(*found);
}

}  // namespace

void Boards::set_step_hook(StepHook hook) {
  step_hook.store(hook, std::memory_order_release);
}

std::expected<Boards, json_store::IoError> Boards::open(const std::filesystem::path& scope_folder) {
  VELQUIN_TRY_ASSIGN(auto list, List::open(scope_folder));
  return Boards(std::move(list), Content(scope_folder));
}

std::expected<contract::Board, StoreError> Boards::create(std::string_view name,
                                                          const contract::Timestamp& time) {
  // Trimming and the length check come before any write, so a refused name leaves boards.json
  // untouched.
  VELQUIN_TRY_ASSIGN(auto trimmed,
                     expected::transform_error(contract::parse_trimmed<contract::BoardName>(name),
                                               StoreError::refused));
  contract::Board board{
      .created_at = time, .id = json::Uuid::random_v4(), .name = std::move(trimmed)};
  VELQUIN_TRY(expected::transform_error(list_.add(board), StoreError::from_io));
  return board;
}

std::expected<contract::Board, StoreError> Boards::rename(const json::Uuid& id,
                                                          contract::BoardName name) {
  return outcome(list_.store().update_if(
      [&](RecordList<contract::Board>& list) -> std::optional<contract::Board> {
        auto found = std::find_if(list.items.begin(), list.items.end(),
                                  [&](const contract::Board& b) { return b.id == id; });
        if (found == list.items.end()) return std::nullopt;
        // Built once from the first match, so every duplicate with the id becomes a copy of it:
        // two entries with id X both end up with the first one's createdAt.
        const contract::Board renamed{
            .created_at = found->created_at, .id = found->id, .name = std::move(name)};
        for (auto& board : list.items) {
          if (board.id == id) board = renamed;
        }
        return renamed;
      }));
}

std::expected<contract::Board, StoreError> Boards::remove(const json::Uuid& id) {
  return outcome(list_.store().update_if(
      [&](RecordList<contract::Board>& list) -> std::optional<contract::Board> {
        auto found = std::find_if(list.items.begin(), list.items.end(),
                                  [&](const contract::Board& b) { return b.id == id; });
        if (found == list.items.end()) return std::nullopt;
        // Copied before erase_if, which removes every board with the id and would invalidate
        // `found`.
        contract::Board removed = *found;
        std::erase_if(list.items, [&](const contract::Board& b) { return b.id == id; });
        return removed;
      }));
}

std::expected<Boards::Removal, StoreError> Boards::remove_with_content(const json::Uuid& id) {
  // Exclusive: waits until every shared holder (save, file write, read) has ended and keeps new
  // ones out until the folder is deleted.
  const std::unique_lock exclusive(*removals_);
  at_step(Step::removing, id);
  // If remove fails (missing or I/O), the function returns before content_.drop, so nothing is
  // deleted.
  VELQUIN_TRY_ASSIGN(auto board, remove(id));
  // The drop's error is carried in Removal instead of failing the call, because the board is
  // already off the list.
  return Removal{.board = std::move(board), .content = content_.drop(id)};
}

std::expected<std::int64_t, StoreError> Boards::save_scene(const json::Uuid& board,
                                                           const contract::SceneSave& save,
                                                           const contract::Timestamp& time) {
  // Converts the scene to compact text and reuses the text overload, so both paths take the same
  // lock and check.
  return save_scene(board, SceneSaveText{save.client_id, contract::to_compact(save.scene)}, time);
}

std::expected<std::int64_t, StoreError> Boards::save_scene(const json::Uuid& board,
                                                           SceneSaveText save,
                                                           const contract::Timestamp& time) {
  const std::shared_lock shared(*removals_);
  // The listing check runs under the shared lock, so no removal can start between this check and
  // the write.
  if (!get(board)) return std::unexpected(StoreError::missing());
  at_step(Step::saving, board);
  return expected::transform_error(content_.save_scene(board, std::move(save), time),
                                   StoreError::from_io);
}

std::expected<void, StoreError> Boards::put_file(const json::Uuid& board,
                                                 const contract::BoardFile& file) {
  const std::shared_lock shared(*removals_);
  if (!get(board)) return std::unexpected(StoreError::missing());
  return expected::transform_error(content_.put_file(board, file), StoreError::from_io);
}

std::expected<std::string, StoreError> Boards::scene_text(const json::Uuid& board) {
  const std::shared_lock shared(*removals_);
  if (!get(board)) return std::unexpected(StoreError::missing());
  return expected::transform_error(content_.scene_text(board), StoreError::from_io);
}

std::expected<std::vector<contract::BoardFile>, StoreError> Boards::files(const json::Uuid& board) {
  const std::shared_lock shared(*removals_);
  if (!get(board)) return std::unexpected(StoreError::missing());
  return expected::transform_error(content_.files(board), StoreError::from_io);
}

}  // namespace quillow_server::boards
