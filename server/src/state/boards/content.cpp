#include "boards/content.hpp"

#include <fcntl.h>

#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "expected/expected.hpp"
#include "fs/beneath.hpp"
#include "fs/write_atomically.hpp"
#include "json_store/text_file.hpp"
#include "path_guard/path_guard.hpp"

namespace quillow_server::boards {
namespace {

using json_store::IoError;

// A board id's canonical text is always a plain name; the guard keeps any
// future source of ids from reaching outside the scope folder.
std::expected<std::string, IoError> plain(std::string name) {
  if (!path_guard::is_plain_component(name)) {
    return std::unexpected(IoError::invalid_data("not a plain file name: " + name));
  }
  return name;
}

}  // namespace

Content::Content(std::filesystem::path scope_folder)
    : state_(std::make_unique<State>(std::move(scope_folder))) {}

std::filesystem::path Content::board_dir(const json::Uuid& board) const {
  return state_->scope_folder / "boards" / board.to_string();
}

std::expected<std::filesystem::path, IoError> Content::board_folder(const json::Uuid& board) const {
  VELQUIN_TRY_ASSIGN(const std::string name, plain(board.to_string()));
  return state_->scope_folder / "boards" / name;
}

std::expected<std::shared_ptr<Content::SceneStore>, IoError> Content::scene_store(
    const json::Uuid& board) {
  auto scenes = state_->scenes.lock();
  if (auto found = scenes->find(board); found != scenes->end()) return found->second;
  VELQUIN_TRY_ASSIGN(const auto folder, board_folder(board));
  VELQUIN_TRY_ASSIGN(auto opened, SceneStore::open(folder / "scene.json", SceneFile{}));
  auto store = std::make_shared<SceneStore>(std::move(opened));
  scenes->emplace(board, store);
  return store;
}

std::expected<contract::BoardScene, IoError> Content::scene(const json::Uuid& board) {
  VELQUIN_TRY_ASSIGN(const auto store, scene_store(board));
  return store->read([](const SceneFile& file) {
    return contract::BoardScene{.saved_by = file.saved_by,
                                .scene = file.scene,
                                .updated_at = file.updated_at,
                                .version = file.version};
  });
}

std::expected<std::int64_t, IoError> Content::save_scene(const json::Uuid& board,
                                                         const contract::SceneSave& save,
                                                         const contract::Timestamp& time) {
  VELQUIN_TRY_ASSIGN(const auto store, scene_store(board));
  auto saved = store->update_if([&](SceneFile& file) -> std::optional<std::int64_t> {
    if (file.version == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    file = SceneFile{.version = file.version + 1,
                     .saved_by = save.client_id,
                     .updated_at = time,
                     .scene = save.scene};
    return file.version;
  });
  VELQUIN_TRY_ASSIGN(const auto version, std::move(saved));
  if (!version) return std::unexpected(IoError::counter_exhausted());
  return *version;
}

std::expected<std::vector<contract::BoardFile>, IoError> Content::files(
    const json::Uuid& board) const {
  VELQUIN_TRY_ASSIGN(const auto folder, board_folder(board));
  std::vector<contract::BoardFile> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder / "files", ec);
  const std::string listing = json_store::at_path((folder / "files").native());
  if (ec) return files;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(IoError::from_errno(ec.value(), listing));
    // No board file id begins with "."; such a name is a temporary file of
    // the atomic replacement, which a crash may have left behind for good.
    if (it->path().filename().native().starts_with(".tmp")) continue;
    VELQUIN_TRY_ASSIGN(const std::string text, json_store::read_text_file(it->path()));
    auto file = contract::read_text<contract::BoardFile>(text);
    if (!file) {
      const bool ended_early = file.error().kind == json::ErrorKind::syntax &&
                               file.error().message.starts_with("EOF while parsing");
      return std::unexpected(
          IoError{ended_early ? json_store::IoErrorKind::unexpected_eof
                              : json_store::IoErrorKind::invalid_data,
                  0, file.error().text() + json_store::at_path(it->path().native())});
    }
    files.push_back(std::move(*file));
  }
  if (ec) return std::unexpected(IoError::from_errno(ec.value(), listing));
  return files;
}

std::expected<void, IoError> Content::put_file(const json::Uuid& board,
                                               const contract::BoardFile& file) const {
  VELQUIN_TRY_ASSIGN(const auto folder, board_folder(board));
  VELQUIN_TRY_ASSIGN(const std::string name, plain(file.id.text() + ".json"));
  const auto path = folder / "files" / name;
  // Opened as the listing reads it: below the data folder a link at the path
  // (or on the way) counts as nothing, so the write replaces a link standing
  // at the path instead of taking it for the stored file.
  if (fs::open_path(path, O_PATH).has_value()) return {};
  const std::string text = contract::to_compact(file);
  // The compact text of a body within its route's limit stays far below the
  // bound; checked all the same, as every store file is.
  VELQUIN_TRY(json_store::check_store_size(path, text.size()));
  return fs::write_atomically(path, text);
}

std::expected<void, IoError> Content::drop(const json::Uuid& board) {
  VELQUIN_TRY_ASSIGN(const auto folder, board_folder(board));
  {
    auto scenes = state_->scenes.lock();
    scenes->erase(board);
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return std::unexpected(IoError::from_errno(ec.value(), json_store::at_path(folder.native())));
  }
  return {};
}

}  // namespace quillow_server::boards
