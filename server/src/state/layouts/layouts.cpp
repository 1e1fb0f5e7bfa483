/*
 * Keeps a scope's layouts in one JSON store, and runs each changing operation as a closure passed
 * to store_.update or update_if. The closure gets the file to change, and whatever it returns
 * becomes the operation's result. Names are trimmed and parsed before the store is touched, so a
 * refused name writes nothing. seed, create and delete_layout map store errors to
 * LayoutError::Kind::store; change, save_model and mark_used pass the IoError through as it is.
 * save_model uses update_if so that a version counter at its limit can abandon the write.
 */
#include "layouts/layouts.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "contract/parse_trimmed.hpp"
#include "expected/expected.hpp"
#include "json/reader.hpp"

namespace quillow_server::layouts {
namespace {

using json_store::IoError;

// These two helpers put a store error or a name conversion error into LayoutError's field order
// (kind, text, io), and serve as the mappers given to transform_error.
LayoutError store_error(IoError io) {
  return {LayoutError::Kind::store, {}, std::move(io)};
}
LayoutError invalid_name(std::string text) {
  return {LayoutError::Kind::invalid_name, std::move(text), {}};
}

contract::Layout* find(LayoutsFile& file, const json::Uuid& id) {
  auto found = std::find_if(file.layouts.begin(), file.layouts.end(),
                            [&](const contract::Layout& l) { return l.id == id; });
  return found == file.layouts.end() ? nullptr : &*found;
}

contract::Layouts listing(const LayoutsFile& file) {
  return contract::Layouts{.last_used = file.last_used, .layouts = file.layouts};
}

}  // namespace

const contract::LayoutModel& builtin_model() {
  // Built once, on the first call. A failure to parse or read this fixed text throws
  // std::logic_error rather than returning an error value.
  static const contract::LayoutModel model = [] {
    auto value =
        json::parse(R"({"version": 1, "root": {"type": "tabset", "id": "main", "tabs": []}})");
    if (!value) throw std::logic_error("an empty model");
    auto read = contract::read_value<contract::LayoutModel>(*value);
    if (!read) throw std::logic_error("an empty model");
    return std::move(*read);
  }();
  return model;
}

contract::Layout new_layout(contract::LayoutName name, std::optional<contract::LayoutModel> model,
                            contract::Timestamp created_at) {
  // Without a model, each new layout gets its own copy of the shared built-in model.
  return contract::Layout{
      .created_at = std::move(created_at),
      .id = json::Uuid::random_v4(),
      .keep_out_of_shelf = false,
      .model = model ? std::move(*model) : builtin_model(),
      .name = std::move(name),
      .saved_by = std::nullopt,
      .shown = std::nullopt,
      .version = 0,
  };
}

std::expected<Layouts, IoError> Layouts::open(const std::filesystem::path& scope_folder) {
  VELQUIN_TRY_ASSIGN(auto store, Store::open(scope_folder / "layouts.json", LayoutsFile{}));
  return Layouts(std::move(store));
}

contract::Layouts Layouts::all() const {
  return store_.read(listing);
}

std::expected<contract::Layouts, LayoutError> Layouts::seed(
    std::optional<contract::LayoutModel> model, const contract::Timestamp& now) {
  VELQUIN_TRY_ASSIGN(
      auto name, expected::transform_error(contract::parse_trimmed<contract::LayoutName>("Default"),
                                           invalid_name));
  // The emptiness check runs inside the update, so two seeds of one scope add only one "Default".
  // The listing is returned whether or not anything was added.
  auto seeded = store_.update([&](LayoutsFile& file) {
    if (file.layouts.empty()) {
      file.layouts.push_back(new_layout(std::move(name), std::move(model), now));
      file.last_used = file.layouts.back().id;
    }
    return listing(file);
  });
  return expected::transform_error(std::move(seeded), store_error);
}

std::expected<contract::Layout, LayoutError> Layouts::create(const contract::LayoutCreate& body,
                                                             const contract::Timestamp& now) {
  VELQUIN_TRY_ASSIGN(auto name, expected::transform_error(
                                    contract::parse_trimmed<contract::LayoutName>(body.name.text()),
                                    invalid_name));
  contract::Layout layout = new_layout(std::move(name), body.model, now);
  layout.keep_out_of_shelf = body.keep_out_of_shelf.value_or(false);
  layout.shown = body.shown;
  VELQUIN_TRY(expected::transform_error(
      store_.update([&](LayoutsFile& file) { file.layouts.push_back(layout); }), store_error));
  return layout;
}

std::expected<std::optional<contract::Layout>, IoError> Layouts::change(
    const json::Uuid& id, std::optional<contract::LayoutName> name,
    std::optional<bool> keep_out_of_shelf) {
  // An unknown id returns nullopt from the closure, but update still writes the file.
  return store_.update([&](LayoutsFile& file) -> std::optional<contract::Layout> {
    contract::Layout* layout = find(file, id);
    if (layout == nullptr) return std::nullopt;
    if (name) layout->name = std::move(*name);
    if (keep_out_of_shelf) layout->keep_out_of_shelf = *keep_out_of_shelf;
    return *layout;
  });
}

std::expected<std::optional<contract::Layout>, IoError> Layouts::save_model(
    const json::Uuid& id, const contract::LayoutSave& body) {
  // The outer optional is empty when the change must not be written at all.
  auto saved =
      store_.update_if([&](LayoutsFile& file) -> std::optional<std::optional<contract::Layout>> {
        contract::Layout* layout = find(file, id);
        // Unknown id: an empty inner optional inside a filled outer one, so update_if still writes
        // the file and the caller gets none.
        if (layout == nullptr) return std::optional<contract::Layout>();
        // This is checked before any field changes, so a counter at its maximum leaves the layout
        // untouched. The empty outer optional tells update_if not to write. In the normal case,
        // version 9 becomes 10.
        if (layout->version == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
        layout->model = body.model;
        layout->shown = body.shown;
        layout->version += 1;
        layout->saved_by = body.client_id;
        return std::optional<contract::Layout>(*layout);
      });
  VELQUIN_TRY_ASSIGN(auto found, std::move(saved));
  // Only the maximum-version case leaves the outer optional empty, and it becomes
  // counter_exhausted.
  if (!found) return std::unexpected(IoError::counter_exhausted());
  return std::move(*found);
}

std::expected<void, LayoutError> Layouts::delete_layout(const json::Uuid& id) {
  // The closure reports a refusal as a kind rather than an error, so update completes and writes
  // in every outcome; nullopt means the layout was removed.
  auto deleted = store_.update([&](LayoutsFile& file) -> std::optional<LayoutError::Kind> {
    auto found = std::find_if(file.layouts.begin(), file.layouts.end(),
                              [&](const contract::Layout& l) { return l.id == id; });
    if (found == file.layouts.end()) return LayoutError::Kind::not_found;
    // This check comes after the lookup, so an unknown id is not_found even when just one layout
    // remains.
    if (file.layouts.size() == 1) return LayoutError::Kind::last_layout;
    file.layouts.erase(found);
    // At least one layout remains after the erase, so front() is valid. For example, with [A, B,
    // C] and "lastUsed" B, deleting B makes A "lastUsed".
    if (file.last_used == id) file.last_used = file.layouts.front().id;
    return std::nullopt;
  });
  VELQUIN_TRY_ASSIGN(const auto refused,
                     expected::transform_error(std::move(deleted), store_error));
  // Only last_layout carries a text; not_found has none.
  if (refused == LayoutError::Kind::not_found) {
    return std::unexpected(LayoutError{LayoutError::Kind::not_found, {}, {}});
  }
  if (refused == LayoutError::Kind::last_layout) {
    return std::unexpected(
        LayoutError{LayoutError::Kind::last_layout, std::string(last_layout_text), {}});
  }
  return {};
}

std::expected<bool, IoError> Layouts::mark_used(const json::Uuid& id) {
  return store_.update([&](LayoutsFile& file) {
    // An unknown id returns false and leaves "lastUsed" as it was, though the file is still
    // written.
    if (find(file, id) == nullptr) return false;
    file.last_used = id;
    return true;
  });
}

}  // namespace quillow_server::layouts
