#pragma once

// The board routes: create, rename and delete a scope's whiteboards, read and
// save a board's scene, list and store its files. The list of boards travels
// in the sessions payload. Changes to the list announce "changed"; a scene
// save announces "board-scene" instead; storing a file announces nothing.

#include <string_view>

#include "routes/routes.hpp"

namespace quillow_server::api::routes {

// The text of a board file whose id differs from the path's.
inline constexpr std::string_view file_id_mismatch_text = "The file id does not match the path";

// The handlers. Deleting removes the record first, then the board's folder;
// when the folder cannot be deleted the answer is 500 and "changed" is still
// announced, the board being gone from the list.
extern const Route create_board, rename_board, delete_board, scene, save_scene;
asio::awaitable<Result> board_files(state::AppHandle app, Request& request);
asio::awaitable<Result> put_board_file(state::AppHandle app, Request& request);

}  // namespace quillow_server::api::routes
