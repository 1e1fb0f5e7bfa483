/*
 * Implements the layout routes. Each blocking body resolves the scope's layout store through
 * store_for, performs one store operation, turns a failure into an ApiError and, when the
 * operation changed the store, tells the change broadcast. The Route constants at the end bind
 * each body to a route form from routes.hpp. That form reads the scope query, then the "{id}"
 * and/or JSON body, runs the body on the blocking pool and answers with the given status. Errors
 * of kind LayoutError go through from_layout_error; plain store I/O errors go through
 * ApiError::from_io_error.
 */
#include "routes/layouts.hpp"

#include <string>
#include <utility>

#include "contract/parse_trimmed.hpp"
#include "expected/expected.hpp"
#include "http/extract.hpp"
#include "layouts/layouts.hpp"
#include "routes/routes.hpp"
#include "time/time.hpp"

namespace quillow_server::api::routes {
namespace {

using layouts::LayoutError;

// Maps a layout store error to an answer: not_found gives 404, removing the last layout gives 409
// with last_layout_text, and an invalid name gives 400 with the error's own text. Kind store
// leaves the switch, as does any other value, and falls through to the I/O answer built from e.io.
error::ApiError from_layout_error(const LayoutError& e) {
  switch (e.kind) {
    case LayoutError::Kind::not_found:
      return error::ApiError::not_found();
    case LayoutError::Kind::last_layout:
      return error::ApiError::status(http::status::conflict,
                                     std::string(layouts::last_layout_text));
    case LayoutError::Kind::invalid_name:
      return error::ApiError::bad_request(e.text);
    case LayoutError::Kind::store:
      break;
  }
  return error::ApiError::from_io_error(e.io);
}

// Lists the scope's layouts as they are stored and announces nothing.
std::expected<contract::Layouts, error::ApiError> layouts_blocking(
    state::App& app, const contract::ScopeQuery& query) {
  VELQUIN_TRY_ASSIGN(auto store, routes::store_for(app, app.layouts, query));
  return store->all();
}

// Seeds from the body's model and announces "changed" only when the layout count moved. For
// example, a store with 0 layouts that comes back with 1 notifies, while one with 3 that comes
// back with 3 stays silent.
std::expected<contract::Layouts, error::ApiError> seed_default_blocking(
    state::App& app, const contract::ScopeQuery& query, const contract::LayoutSeed& seed) {
  VELQUIN_TRY_ASSIGN(auto store, routes::store_for(app, app.layouts, query));
  // The count is taken before seeding because that comparison is the only sign the store gives
  // that seeding added anything.
  const std::size_t before = store->all().layouts.size();
  auto seeded = store->seed(seed.model, time::now());
  if (!seeded) return std::unexpected(from_layout_error(seeded.error()));
  if (seeded->layouts.size() != before) app.changes.notify();
  return std::move(*seeded);
}

// A successful create always notifies, and its route answers 201 with the new layout.
std::expected<contract::Layout, error::ApiError> create_layout_blocking(
    state::App& app, const contract::ScopeQuery& query, const contract::LayoutCreate& body) {
  VELQUIN_TRY_ASSIGN(auto store, routes::store_for(app, app.layouts, query));
  auto created = store->create(body, time::now());
  if (!created) return std::unexpected(from_layout_error(created.error()));
  app.changes.notify();
  return std::move(*created);
}

// A name is only checked when the body carries one. The change result is two-layered: the outer
// error is an I/O failure, and an empty inner value means no layout has this id.
std::expected<contract::Layout, error::ApiError> change_layout_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& id,
    const contract::LayoutChange& body) {
  VELQUIN_TRY_ASSIGN(auto store, routes::store_for(app, app.layouts, query));
  std::optional<contract::LayoutName> name;
  if (body.name) {
    // The body's name text is parsed again through parse_trimmed, and a refusal's text becomes the
    // 400 body before the store is touched.
    auto trimmed = contract::parse_trimmed<contract::LayoutName>(body.name->text());
    if (!trimmed) return std::unexpected(error::ApiError::bad_request(std::move(trimmed.error())));
    name = std::move(*trimmed);
  }
  auto changed = store->change(id, std::move(name), body.keep_out_of_shelf);
  if (!changed) return std::unexpected(error::ApiError::from_io_error(changed.error()));
  // The store found no layout with this id, so the answer is 404 and nothing is announced.
  if (!changed->has_value()) return std::unexpected(error::ApiError::not_found());
  app.changes.notify();
  return std::move(**changed);
}

// Deletion maps errors through from_layout_error, so deleting the scope's last layout answers 409
// rather than an I/O error.
std::expected<void, error::ApiError> delete_layout_blocking(state::App& app,
                                                            const contract::ScopeQuery& query,
                                                            const json::Uuid& id) {
  VELQUIN_TRY_ASSIGN(auto store, routes::store_for(app, app.layouts, query));
  if (auto deleted = store->delete_layout(id); !deleted) {
    return std::unexpected(from_layout_error(deleted.error()));
  }
  app.changes.notify();
  return {};
}

// A model save announces "layout-saved" with the layout id, the body's client_id and the new
// version, instead of "changed". The answer carries only that version.
std::expected<contract::LayoutVersion, error::ApiError> save_model_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& id,
    const contract::LayoutSave& body) {
  VELQUIN_TRY_ASSIGN(auto store, routes::store_for(app, app.layouts, query));
  auto saved = store->save_model(id, body);
  if (!saved) return std::unexpected(error::ApiError::from_io_error(saved.error()));
  if (!saved->has_value()) return std::unexpected(error::ApiError::not_found());
  const std::int64_t version = (*saved)->version;
  const contract::LayoutSavedEvent event{
      .layout_id = id, .saved_by = body.client_id, .version = version};
  (void)app.changes.send(changes::Message{"layout-saved", contract::to_compact(event)});
  return contract::LayoutVersion{.version = version};
}

// mark_used gives false for an unknown id, which answers 404. Marking a layout as used announces
// nothing.
std::expected<void, error::ApiError> use_layout_blocking(state::App& app,
                                                         const contract::ScopeQuery& query,
                                                         const json::Uuid& id) {
  VELQUIN_TRY_ASSIGN(auto store, routes::store_for(app, app.layouts, query));
  auto used = store->mark_used(id);
  if (!used) return std::unexpected(error::ApiError::from_io_error(used.error()));
  if (!*used) return std::unexpected(error::ApiError::not_found());
  return {};
}

}  // namespace

// Listing and seeding answer 200, create answers 201, change and save answer 200, and delete and
// use answer 204 with no body.
const Route layouts = &scope_route<http::status::ok, layouts_blocking>;
const Route seed_default =
    &scope_json_route<contract::LayoutSeed, http::status::ok, seed_default_blocking>;
const Route create_layout =
    &scope_json_route<contract::LayoutCreate, http::status::created, create_layout_blocking>;
const Route change_layout = &scope_id_json_route<contract::LayoutIdParams, contract::LayoutChange,
                                                 http::status::ok, change_layout_blocking>;
const Route delete_layout =
    &scope_id_route<contract::LayoutIdParams, http::status::no_content, delete_layout_blocking>;
const Route save_model = &scope_id_json_route<contract::LayoutIdParams, contract::LayoutSave,
                                              http::status::ok, save_model_blocking>;
const Route use_layout =
    &scope_id_route<contract::LayoutIdParams, http::status::no_content, use_layout_blocking>;

}  // namespace quillow_server::api::routes
