#pragma once

// The board routes: create, rename and delete a scope's whiteboards, read and
// save a board's scene, list and store its files. The list of boards travels
// in the sessions payload. Changes to the list announce "changed"; a scene
// save announces "board-scene" instead; storing a file announces nothing.

#include "runtime/asio.hpp"

#include <expected>
#include <memory>
#include <vector>

#include "app_state/state.hpp"
#include "boards/boards.hpp"
#include "contract/records.hpp"
#include "http/error.hpp"
#include "http/request.hpp"
#include "routes/routes.hpp"

namespace quillow_server::api::routes {

// The text of a board file whose id differs from the path's.
inline constexpr std::string_view file_id_mismatch_text = "The file id does not match the path";

// The scope's boards store once it holds the board: 404 when it does not.
std::expected<std::shared_ptr<boards::Boards>, error::ApiError> with_board(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& board);

std::expected<contract::Board, error::ApiError> create_board_blocking(
    state::App& app, const contract::ScopeQuery& query, const contract::BoardNameRequest& body);
std::expected<contract::Board, error::ApiError> rename_board_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& board,
    const contract::BoardNameRequest& body);
// The record goes first, then the board's folder; when the folder cannot be
// deleted the answer is 500 and "changed" is still announced, the board being
// gone from the list.
std::expected<void, error::ApiError> delete_board_blocking(state::App& app,
                                                           const contract::ScopeQuery& query,
                                                           const json::Uuid& board);
std::expected<contract::BoardScene, error::ApiError> scene_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& board);
std::expected<contract::SceneVersion, error::ApiError> save_scene_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& board,
    const contract::SceneSave& save);
std::expected<std::vector<contract::BoardFile>, error::ApiError> board_files_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& board);
std::expected<void, error::ApiError> put_board_file_blocking(state::App& app,
                                                             const contract::ScopeQuery& query,
                                                             const json::Uuid& board,
                                                             const contract::BoardFile& file);

inline constexpr auto create_board =
    &scope_json_route<contract::BoardNameRequest, http::status::created, create_board_blocking>;
inline constexpr auto rename_board =
    &scope_id_json_route<contract::BoardIdParams, contract::BoardNameRequest, http::status::ok,
                         rename_board_blocking>;
inline constexpr auto delete_board =
    &scope_id_route<contract::BoardIdParams, http::status::no_content, delete_board_blocking>;
inline constexpr auto scene =
    &scope_id_route<contract::BoardIdParams, http::status::ok, scene_blocking>;
inline constexpr auto save_scene =
    &scope_id_json_route<contract::BoardIdParams, contract::SceneSave, http::status::ok,
                         save_scene_blocking>;
asio::awaitable<Result> board_files(state::AppHandle app, Request& request);
asio::awaitable<Result> put_board_file(state::AppHandle app, Request& request);

}  // namespace quillow_server::api::routes
