#pragma once

// The content of one scope's boards, each in a folder of its own below the
// scope folder:
//
//   boards/<board UUID>/scene.json          the scene store (envelope, pretty)
//   boards/<board UUID>/files/<id>.json     one board file (compact, no envelope)
//
// A board's scene is saved whole and counted: version 1, 2, 3, ... in the
// order saves take the scene store's lock, the last save winning. Board
// files are written once per id and never changed. A board that was never
// saved and has no file has no folder.
//
// Locks: the "board scenes lock" over the map of open scene stores, and each
// scene store's own "json store lock"; never both at once.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "contract/boards.hpp"
#include "contract/stores.hpp"
#include "json/record.hpp"
#include "json/uuid.hpp"
#include "json/writer.hpp"
#include "json_store/io_error.hpp"
#include "json_store/store.hpp"
#include "sync/poison.hpp"

namespace quillow_server::boards {

// The payload of a scene store file (schema/stores.json), written after "v"
// in this order (not alphabetical): "version", "savedBy" (null when none),
// "updatedAt" (null when none), "scene". Reading: "version" (a 64-bit
// integer) and "scene" are required, "version" reported missing first;
// "savedBy" and "updatedAt" may be missing or null; a member given twice
// fails; others are ignored.
using SceneFile = contract::SceneFile;

// A scene file as its store holds it: the members of SceneFile, the scene as
// its compact text (contract::Scene written compact) rather than as a tree
// of values. The server never looks inside a saved scene; held as text it
// costs its size once, where a tree of a drawn board's points took some ten
// times that in small blocks, and a save's copy and a read's answer are a
// copy of one text. Written and read in the form of SceneFile, byte for byte.
struct HeldScene {
  std::int64_t version = 0;
  std::optional<json::Uuid> saved_by;
  std::optional<contract::Timestamp> updated_at;
  std::string scene = R"({"appState":{},"elements":[]})";

  bool operator==(const HeldScene&) const = default;
};

// A save body read straight to the text the store holds: the client id and
// the scene's compact text, as contract::to_compact writes the scene that
// contract::from_body<contract::SceneSave> reads from the same body.
struct SceneSaveText {
  json::Uuid client_id;
  std::string scene;
};

// Reads a save body in its usual form (an object of "clientId" and "scene",
// each once; a scene whose members, its elements' and those of every value in
// them are each given once) without building the scene in memory. Nothing
// for any other body, a faulty one included: the caller then reads it with
// contract::from_body, which gives the scene or the body's error.
std::optional<SceneSaveText> read_scene_save(std::string_view body);

// Reads a scene file's text in the form the store writes it straight to the
// held scene, as read_scene_save reads a body: the scene's points never
// become a tree of values (a drawn board's took some thirty times its text
// for a moment, and the allocator kept much of it). Nothing for any other
// text, a faulty one included: the store then reads it the general way, for
// its payload or its error.
std::optional<HeldScene> read_scene_file(std::string_view text);

}  // namespace quillow_server::boards

namespace quillow_server::json_store {

template <>
struct PayloadFormat<boards::HeldScene> {
  static std::expected<boards::HeldScene, json::Error> read(const json::MemberList& members);
  static std::optional<boards::HeldScene> read_text(std::string_view text);
  static void write(const boards::HeldScene& payload, json::Writer& out);
};

}  // namespace quillow_server::json_store

namespace quillow_server::boards {

class Content {
 public:
  using SceneStore = json_store::JsonStore<HeldScene>;

  // The content of the scope whose folder is `scope_folder`, with no scene
  // store open. No I/O.
  explicit Content(std::filesystem::path scope_folder);

  // The board's folder: the scope folder, "boards", the UUID's canonical
  // text. No I/O.
  std::filesystem::path board_dir(const json::Uuid& board) const;

  // The board's scene store, shared: the one already open, or "scene.json"
  // opened now under the "board scenes lock" (fatal when poisoned; held
  // across the file's read, so other boards of the scope wait meanwhile). A
  // missing file gives the never-saved scene and creates nothing. A failed
  // open is returned and not remembered.
  std::expected<std::shared_ptr<SceneStore>, json_store::IoError> scene_store(
      const json::Uuid& board);

  // The board's scene as last saved (version 0, no saver, no time and the
  // empty scene when never saved). Errors: those of `scene_store`.
  std::expected<contract::BoardScene, json_store::IoError> scene(const json::Uuid& board);

  // The same as the compact text of the contract::BoardScene, written
  // straight from the held text (what GET of a board's scene answers).
  std::expected<std::string, json_store::IoError> scene_text(const json::Uuid& board);

  // Saves the whole scene: version = held version + 1, saved by the save's
  // client id, at `time`. Rewrites "scene.json" (making the folders); on a
  // write error the held scene and version stay, so the next save gets the
  // same number. A version already at the largest 64-bit value is not
  // counted further: an error, and nothing is written. Returns the new version.
  std::expected<std::int64_t, json_store::IoError> save_scene(const json::Uuid& board,
                                                              const contract::SceneSave& save,
                                                              const contract::Timestamp& time);
  // The same with the scene given as its compact text (read_scene_save).
  std::expected<std::int64_t, json_store::IoError> save_scene(const json::Uuid& board,
                                                              SceneSaveText save,
                                                              const contract::Timestamp& time);

  // The board's files, in the order the system lists its "files" folder. A
  // folder that cannot be listed gives an empty list. Entries whose names
  // begin with ".tmp" (a replacement in progress, or one a crash cut short)
  // are skipped; any other entry fails the whole call when it cannot be read
  // (the system's error, or "stream did not contain valid UTF-8") or is not a
  // board file (kind "invalid data", "unexpected end of file" for a text that
  // ends too early, with the reader's message and position); every error
  // names the file. Reads
  // every file on every call; takes no lock.
  std::expected<std::vector<contract::BoardFile>, json_store::IoError> files(
      const json::Uuid& board) const;

  // Stores the board file as "files/<id>.json" (its compact text) unless
  // anything already exists there: the first text of an id stays. Below the
  // data folder a link at the path is not taken for a stored file but
  // replaced by it (fs/beneath.hpp), as the listing would refuse to read
  // it. Makes the folders. A text larger than json_store::store_file_limit()
  // is refused (kind `too_large`). Takes no lock.
  std::expected<void, json_store::IoError> put_file(const json::Uuid& board,
                                                    const contract::BoardFile& file) const;

  // Forgets the board's scene store (under the "board scenes lock"; holders
  // of a handle keep it) and deletes the board's folder with everything in
  // it. A missing folder is success; a failure may leave part of it.
  std::expected<void, json_store::IoError> drop(const json::Uuid& board);

 private:
  // The board's folder, its name checked to be one plain path component.
  std::expected<std::filesystem::path, json_store::IoError> board_folder(
      const json::Uuid& board) const;

  struct State {
    explicit State(std::filesystem::path folder)
        : scope_folder(std::move(folder)), scenes("board scenes lock") {}
    const std::filesystem::path scope_folder;
    sync::Mutex<std::unordered_map<json::Uuid, std::shared_ptr<SceneStore>>> scenes;
  };
  std::unique_ptr<State> state_;
};

}  // namespace quillow_server::boards
