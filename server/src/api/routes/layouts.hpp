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

asio::awaitable<Result> layouts(state::AppHandle app, Request& request);
asio::awaitable<Result> seed_default(state::AppHandle app, Request& request);
asio::awaitable<Result> create_layout(state::AppHandle app, Request& request);
asio::awaitable<Result> change_layout(state::AppHandle app, Request& request);
asio::awaitable<Result> delete_layout(state::AppHandle app, Request& request);
asio::awaitable<Result> save_model(state::AppHandle app, Request& request);
asio::awaitable<Result> use_layout(state::AppHandle app, Request& request);

}  // namespace quillow_server::api::routes
