#pragma once

// The saved workspace layouts of one scope: "layouts.json" in the scope
// folder, the layouts in creation order and the one used last.
//
//   {
//     "v": 1,
//     "lastUsed": "<UUID>" or null,
//     "layouts": [ <contract::Layout, pretty>, ... ]
//   }
//
// Every operation but `open` and `all` is one change of the store under its
// lock, and rewrites the file even when nothing changed (except where said).
// Operations act on the first layout with the given id. Once a scope has a
// layout, no operation leaves it with none.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "contract/layouts.hpp"
#include "contract/stores.hpp"
#include "json/uuid.hpp"
#include "json_store/io_error.hpp"
#include "json_store/store.hpp"

namespace quillow_server::layouts {

// The payload: "lastUsed" (always written, null when none; may be missing
// or null when read) and "layouts" (required); schema/stores.json.
using LayoutsFile = contract::LayoutsFile;

// Why an operation refused.
struct LayoutError {
  enum class Kind {
    not_found,     // no layout has the id (404)
    last_layout,   // the id names the only layout (409, last_layout_text)
    invalid_name,  // `text` is the name's conversion error (400)
    store,         // `io` is the store's write error (500)
  };
  Kind kind = Kind::store;
  std::string text;
  json_store::IoError io;

  friend bool operator==(const LayoutError&, const LayoutError&) = default;
};

inline constexpr std::string_view last_layout_text = "the last layout cannot be deleted";

// A new layout: a fresh random id, `model` or else the built-in model (a
// tabset "main" with no tabs), not kept out of the shelf, never saved
// (version 0, no saver), nothing shown.
contract::Layout new_layout(contract::LayoutName name, std::optional<contract::LayoutModel> model,
                            contract::Timestamp created_at);

// The built-in model, {"root":{"type":"tabset","id":"main","tabs":[]},"version":1.0}.
const contract::LayoutModel& builtin_model();

class Layouts {
 public:
  // Opens "layouts.json" in `scope_folder`; a missing file gives no layouts
  // and no "lastUsed", and creates nothing. Errors as JsonStore::open.
  static std::expected<Layouts, json_store::IoError> open(
      const std::filesystem::path& scope_folder);

  // "lastUsed" and a copy of every layout in file order. Takes the lock.
  contract::Layouts all() const;

  // When the scope has no layout: adds "Default" (with `model`, or the
  // built-in one) and makes it "lastUsed". Otherwise changes nothing. Returns
  // the state afterwards.
  std::expected<contract::Layouts, LayoutError> seed(std::optional<contract::LayoutModel> model,
                                                     const contract::Timestamp& now);

  // Appends a layout named by the body's name trimmed (refused when then
  // not 1 to 100 characters: invalid_name, nothing written), with the body's
  // model, "keepOutOfShelf" (false when absent) and "shown". "lastUsed" stays.
  std::expected<contract::Layout, LayoutError> create(const contract::LayoutCreate& body,
                                                      const contract::Timestamp& now);

  // Sets the name and/or "keepOutOfShelf" of the layout `id` when given.
  // Returns the layout as changed, or none when no layout has the id (the
  // file is rewritten all the same).
  std::expected<std::optional<contract::Layout>, json_store::IoError> change(
      const json::Uuid& id, std::optional<contract::LayoutName> name,
      std::optional<bool> keep_out_of_shelf);

  // Saves the model of the layout `id`: "model" and "shown" (none clears it)
  // from the body, "version" + 1, "savedBy" the body's client id. Returns the
  // saved layout, or none when no layout has the id (file rewritten). A
  // version already at the largest 64-bit value is not counted further: an
  // error, and nothing is written.
  std::expected<std::optional<contract::Layout>, json_store::IoError> save_model(
      const json::Uuid& id, const contract::LayoutSave& body);

  // Removes the layout `id`: not_found when none has it, last_layout when it
  // is the only one (kept). The file is rewritten in all three outcomes.
  // When it was "lastUsed", the first remaining layout becomes "lastUsed".
  // (The operation the routes call for DELETE; "delete" is a C++ keyword.)
  std::expected<void, LayoutError> delete_layout(const json::Uuid& id);

  // Makes `id` "lastUsed" when a layout has it; returns whether one has.
  std::expected<bool, json_store::IoError> mark_used(const json::Uuid& id);

 private:
  using Store = json_store::JsonStore<LayoutsFile>;
  explicit Layouts(Store store) : store_(std::move(store)) {}
  Store store_;
};

}  // namespace quillow_server::layouts
