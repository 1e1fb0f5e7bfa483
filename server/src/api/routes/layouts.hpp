#pragma once

// The layout routes: a scope's saved workspace layouts. Creating, changing and
// deleting announce "changed" (seeding only when it added one); a model save
// announces "layout-saved" instead; listing and marking as used announce
// nothing.

#include "runtime/asio.hpp"

#include <expected>
#include <memory>

#include "app_state/state.hpp"
#include "contract/records.hpp"
#include "http/error.hpp"
#include "http/request.hpp"
#include "layouts/layouts.hpp"
#include "routes/routes.hpp"

namespace quillow_server::api::routes {

std::expected<contract::Layouts, error::ApiError> layouts_blocking(
    state::App& app, const contract::ScopeQuery& query);
std::expected<contract::Layouts, error::ApiError> seed_default_blocking(
    state::App& app, const contract::ScopeQuery& query, const contract::LayoutSeed& seed);
std::expected<contract::Layout, error::ApiError> create_layout_blocking(
    state::App& app, const contract::ScopeQuery& query, const contract::LayoutCreate& body);
std::expected<contract::Layout, error::ApiError> change_layout_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& id,
    const contract::LayoutChange& body);
std::expected<void, error::ApiError> delete_layout_blocking(state::App& app,
                                                            const contract::ScopeQuery& query,
                                                            const json::Uuid& id);
std::expected<contract::LayoutVersion, error::ApiError> save_model_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& id,
    const contract::LayoutSave& body);
std::expected<void, error::ApiError> use_layout_blocking(state::App& app,
                                                         const contract::ScopeQuery& query,
                                                         const json::Uuid& id);

inline constexpr auto layouts = &scope_route<http::status::ok, layouts_blocking>;
inline constexpr auto seed_default =
    &scope_json_route<contract::LayoutSeed, http::status::ok, seed_default_blocking>;
inline constexpr auto create_layout =
    &scope_json_route<contract::LayoutCreate, http::status::created, create_layout_blocking>;
inline constexpr auto change_layout =
    &scope_id_json_route<contract::LayoutIdParams, contract::LayoutChange, http::status::ok,
                         change_layout_blocking>;
inline constexpr auto delete_layout =
    &scope_id_route<contract::LayoutIdParams, http::status::no_content, delete_layout_blocking>;
inline constexpr auto save_model =
    &scope_id_json_route<contract::LayoutIdParams, contract::LayoutSave, http::status::ok,
                         save_model_blocking>;
inline constexpr auto use_layout =
    &scope_id_route<contract::LayoutIdParams, http::status::no_content, use_layout_blocking>;

}  // namespace quillow_server::api::routes
