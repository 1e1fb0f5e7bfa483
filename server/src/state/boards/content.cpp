#include "boards/content.hpp"

#include <fcntl.h>

#include <cerrno>
#include <limits>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "expected/expected.hpp"
#include "fs/beneath.hpp"
#include "fs/write_atomically.hpp"
#include "json/names.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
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

// The members of a scene file or answer beside the scene, by the rules of
// the generated writers: a UUID quoted, a time as its text, none as null.
void put_saved_by(json::Writer& out, const std::optional<json::Uuid>& saved_by) {
  out.key("savedBy");
  if (saved_by) {
    saved_by->write_quoted(out.raw_value());
  } else {
    out.null();
  }
}

void put_updated_at(json::Writer& out, const std::optional<contract::Timestamp>& updated_at) {
  out.key("updatedAt");
  if (updated_at) {
    out.string(updated_at->text());
  } else {
    out.null();
  }
}

// The fast reading of a save body (read_scene_save). Each step returns
// false for anything it does not take, faults included.
class SaveReader {
 public:
  explicit SaveReader(std::string_view body, std::size_t depth = json::Reader::kDefaultDepth)
      : reader_(body, depth) {}

  std::optional<SceneSaveText> read() {
    std::optional<json::Uuid> client_id;
    std::optional<std::string> scene;
    if (!reader_.begin_object()) return std::nullopt;
    for (;;) {
      auto key = reader_.next_key();
      if (!key) return std::nullopt;
      if (!*key) break;
      if (**key == "clientId" && !client_id) {
        if (!reader_.read_colon()) return std::nullopt;
        json::TextSource source(reader_);
        auto id = source.read_uuid();
        if (!id) return std::nullopt;
        client_id = *id;
      } else if (**key == "scene" && !scene) {
        if (!reader_.read_colon()) return std::nullopt;
        scene.emplace();
        if (!read_scene(*scene)) return std::nullopt;
      } else {
        return std::nullopt;
      }
    }
    if (!reader_.end_object() || !reader_.finish() || !client_id || !scene) return std::nullopt;
    return SceneSaveText{*client_id, std::move(*scene)};
  }

  // A scene file in the form the store writes it: "v" 1, "version",
  // "savedBy", "updatedAt" and "scene", each once and in this order, the
  // scene read as a save body's is. Nothing for any other text.
  std::optional<HeldScene> read_file() {
    HeldScene held;
    if (!reader_.begin_object() || !next_key_is("v")) return std::nullopt;
    if (auto v = reader_.read_u64(); !v || *v != 1) return std::nullopt;
    if (!next_key_is("version")) return std::nullopt;
    auto version = reader_.read_i64();
    if (!version) return std::nullopt;
    held.version = *version;
    if (!next_key_is("savedBy") ||
        !null_or(held.saved_by, [&] { return json::TextSource(reader_).read_uuid(); })) {
      return std::nullopt;
    }
    if (!next_key_is("updatedAt") ||
        !null_or(held.updated_at, [&]() -> std::optional<contract::Timestamp> {
          auto text = reader_.read_string();
          if (!text) return std::nullopt;
          auto time = contract::Timestamp::try_from(*text);
          if (!time) return std::nullopt;
          return std::move(*time);
        })) {
      return std::nullopt;
    }
    if (!next_key_is("scene")) return std::nullopt;
    held.scene.clear();
    if (!read_scene(held.scene)) return std::nullopt;
    auto end = reader_.next_key();
    if (!end || *end || !reader_.end_object() || !reader_.finish()) return std::nullopt;
    return held;
  }

 private:
  // The next member of the object being read is `name`; its colon is taken.
  bool next_key_is(std::string_view name) {
    auto key = reader_.next_key();
    return key && *key && **key == name && reader_.read_colon();
  }

  // A value that is null (none) or what `read` takes.
  template <class T, class Read>
  bool null_or(std::optional<T>& out, Read&& read) {
    auto next = reader_.peek();
    if (!next) return false;
    if (*next == json::Reader::Next::null) return reader_.read_null().has_value();
    auto value = read();
    if (!value) return false;
    out.emplace(std::move(*value));
    return true;
  }

  // The next value, if it is an object, as its compact text after `out`.
  bool compact_object(std::string& out) {
    auto next = reader_.peek();
    if (!next || *next != json::Reader::Next::object) return false;
    auto read = reader_.read_compact(out);
    return read && *read;
  }

  // An unlisted member: its name, unique in its object (`names` holds those
  // before it), and its value.
  bool unlisted(json::MemberNames& names, std::string_view name, std::string& out) {
    if (!names.add(name)) return false;
    out += ',';
    json::write_string(out, name);
    out += ':';
    if (!reader_.read_colon()) return false;
    auto read = reader_.read_compact(out);
    return read && *read;
  }

  // A scene: "appState", "elements", then its other members in their order.
  bool read_scene(std::string& out) {
    std::string app_state;
    // The elements are most of a scene and their text about the body's
    // size: taken in one block of that size, not grown through smaller
    // ones, which the allocator would keep in its arenas once freed (a
    // block this large is mapped on its own and given back when freed).
    std::string elements;
    elements.reserve(reader_.text().size());
    std::string rest;
    json::MemberNames names;
    bool has_elements = false;
    auto next = reader_.peek();
    if (!next || *next != json::Reader::Next::object || !reader_.begin_object()) return false;
    for (;;) {
      auto key = reader_.next_key();
      if (!key) return false;
      if (!*key) break;
      if (**key == "appState") {
        if (!app_state.empty() || !reader_.read_colon() || !compact_object(app_state)) return false;
      } else if (**key == "elements") {
        if (has_elements || !reader_.read_colon() || !read_elements(elements)) return false;
        has_elements = true;
      } else if (!unlisted(names, **key, rest)) {
        return false;
      }
    }
    if (!reader_.end_object() || app_state.empty() || !has_elements) return false;
    out.reserve(app_state.size() + elements.size() + rest.size() + 32);
    out += R"({"appState":)";
    out += app_state;
    out += R"(,"elements":)";
    out += elements;
    out += rest;
    out += '}';
    return true;
  }

  bool read_elements(std::string& out) {
    auto next = reader_.peek();
    if (!next || *next != json::Reader::Next::array || !reader_.begin_array()) return false;
    out += '[';
    std::string rest;
    json::MemberNames names;
    for (bool first = true;; first = false) {
      auto more = reader_.next_element();
      if (!more) return false;
      if (!*more) break;
      if (!first) out += ',';
      if (!read_element(out, rest, names)) return false;
    }
    if (!reader_.end_array()) return false;
    out += ']';
    return true;
  }

  // An element: "id", "type", then its other members in their order.
  // `rest` and `names` are scratch kept from one element to the next.
  bool read_element(std::string& out, std::string& rest, json::MemberNames& names) {
    std::optional<std::string> id;
    std::optional<std::string> type;
    rest.clear();
    names.clear();
    auto next = reader_.peek();
    if (!next || *next != json::Reader::Next::object || !reader_.begin_object()) return false;
    for (;;) {
      auto key = reader_.next_key();
      if (!key) return false;
      if (!*key) break;
      if (**key == "id" || **key == "type") {
        auto& field = **key == "id" ? id : type;
        if (field || !reader_.read_colon()) return false;
        auto text = reader_.read_string();
        if (!text) return false;
        field.emplace(*text);
      } else if (!unlisted(names, **key, rest)) {
        return false;
      }
    }
    if (!reader_.end_object() || !id || !type) return false;
    out += R"({"id":)";
    json::write_string(out, *id);
    out += R"(,"type":)";
    json::write_string(out, *type);
    out += rest;
    out += '}';
    return true;
  }

  json::Reader reader_;
};

}  // namespace

std::optional<SceneSaveText> read_scene_save(std::string_view body) {
  return SaveReader(body).read();
}

std::optional<HeldScene> read_scene_file(std::string_view text) {
  // The depth a store file is read with: a scene that a save took, a level
  // deeper in the file than in the body.
  return SaveReader(text, json::Reader::kDefaultDepth + 8).read_file();
}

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
  // A file too large for the memory left fails this read alone: the map is
  // only changed by the emplace at the end, so the lock is not poisoned.
  try {
    VELQUIN_TRY_ASSIGN(auto opened, SceneStore::open(folder / "scene.json", HeldScene{}));
    auto store = std::make_shared<SceneStore>(std::move(opened));
    scenes->emplace(board, store);
    return store;
  } catch (const std::bad_alloc&) {
    return std::unexpected(
        IoError::from_errno(ENOMEM, json_store::at_path((folder / "scene.json").native())));
  }
}

std::expected<contract::BoardScene, IoError> Content::scene(const json::Uuid& board) {
  VELQUIN_TRY_ASSIGN(const auto store, scene_store(board));
  auto held = store->read([](const HeldScene& file) { return file; });
  // The held text is the compact text of a scene read before: it reads back.
  auto scene = contract::read_text<contract::Scene>(held.scene);
  if (!scene) return std::unexpected(IoError::invalid_data(scene.error().text()));
  return contract::BoardScene{.saved_by = held.saved_by,
                              .scene = std::move(*scene),
                              .updated_at = held.updated_at,
                              .version = held.version};
}

std::expected<std::string, IoError> Content::scene_text(const json::Uuid& board) {
  VELQUIN_TRY_ASSIGN(const auto store, scene_store(board));
  // The answer is written under the store's lock: a copy of the text, as a
  // copy of the scene would be, with nothing to build.
  return store->read([](const HeldScene& file) {
    std::string out;
    out.reserve(file.scene.size() + 160);
    json::Writer w(out, json::Writer::Style::compact);
    w.begin_object();
    put_saved_by(w, file.saved_by);
    w.key("scene");
    w.compact_text(file.scene);
    put_updated_at(w, file.updated_at);
    w.key("version");
    w.i64(file.version);
    w.end_object();
    return out;
  });
}

std::expected<std::int64_t, IoError> Content::save_scene(const json::Uuid& board,
                                                         const contract::SceneSave& save,
                                                         const contract::Timestamp& time) {
  return save_scene(board, SceneSaveText{save.client_id, contract::to_compact(save.scene)}, time);
}

std::expected<std::int64_t, IoError> Content::save_scene(const json::Uuid& board,
                                                         SceneSaveText save,
                                                         const contract::Timestamp& time) {
  VELQUIN_TRY_ASSIGN(const auto store, scene_store(board));
  auto saved = store->update_if([&](HeldScene& file) -> std::optional<std::int64_t> {
    if (file.version == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    file = HeldScene{.version = file.version + 1,
                     .saved_by = save.client_id,
                     .updated_at = time,
                     .scene = std::move(save.scene)};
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

namespace quillow_server::json_store {

std::expected<boards::HeldScene, json::Error> PayloadFormat<boards::HeldScene>::read(
    const json::MemberList& members) {
  auto file = contract::read_members<boards::SceneFile>(members);
  if (!file) return std::unexpected(std::move(file.error()));
  return boards::HeldScene{.version = file->version,
                           .saved_by = file->saved_by,
                           .updated_at = std::move(file->updated_at),
                           .scene = contract::to_compact(file->scene)};
}

std::optional<boards::HeldScene> PayloadFormat<boards::HeldScene>::read_text(
    std::string_view text) {
  return boards::read_scene_file(text);
}

void PayloadFormat<boards::HeldScene>::write(const boards::HeldScene& payload, json::Writer& out) {
  out.key("version");
  out.i64(payload.version);
  boards::put_saved_by(out, payload.saved_by);
  boards::put_updated_at(out, payload.updated_at);
  out.key("scene");
  out.compact_text(payload.scene);
}

}  // namespace quillow_server::json_store
