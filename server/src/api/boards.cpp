/*
 * Route handlers for a scope's boards, their scenes and their files. Each handler reads its query,
 * path and body on the I/O side, then runs the matching *_blocking function on the blocking pool
 * through routes::blocking and answers with the result as compact JSON. The blocking functions
 * open the scope's board store, check that the board is listed where a board id is given
 * (with_board), make one store or content call and turn its failure into an API error. Create,
 * rename and delete tell open pages with notify; a saved scene is sent as a "board-scene" message.
 */
#include "api/boards.hpp"

#include <string>
#include <utility>

#include "api/extract.hpp"
#include "api/routes.hpp"
#include "contract/parse_trimmed.hpp"
#include "json/writer.hpp"
#include "time/time.hpp"

namespace quillow_server::api::boards {
namespace {

// The JSON array of board files.
std::string files_json(const std::vector<contract::BoardFile>& files) {
  // Each board file is written compactly, with a comma before every one but the first: two files
  // give "[A,B]", and an empty list gives "[]".
  std::string out = "[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) out += ',';
    contract::write_compact(out, files[i]);
  }
  out += ']';
  return out;
}

}  // namespace

// Opens the scope's store and answers not_found when the board is not in its list, so the content
// calls that follow are only made after the board was found. The store is handed back for the
// caller's next step.
std::expected<std::shared_ptr<::quillow_server::boards::Boards>, error::ApiError> with_board(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& board) {
  auto store = routes::store_for(app, app.boards, query);
  if (!store) return std::unexpected(std::move(store.error()));
  if (!(*store)->get(board)) return std::unexpected(error::ApiError::not_found());
  return std::move(*store);
}

std::expected<contract::Board, error::ApiError> create_board_blocking(
    state::App& app, const contract::ScopeQuery& query, const contract::BoardNameRequest& body) {
  auto store = routes::store_for(app, app.boards, query);
  if (!store) return std::unexpected(std::move(store.error()));
  // Create takes the body's name text as it is, while rename below passes it through parse_trimmed
  // first.
  auto created = (*store)->create(body.name.text(), time::now());
  if (!created) return std::unexpected(error::ApiError::from_store_error(created.error()));
  // Sent only after the store accepted the board, so a failed create tells no page anything.
  app.changes.notify();
  return std::move(*created);
}

std::expected<contract::Board, error::ApiError> rename_board_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& board,
    const contract::BoardNameRequest& body) {
  auto store = routes::store_for(app, app.boards, query);
  if (!store) return std::unexpected(std::move(store.error()));
  // The name is trimmed and parsed again here; a name that fails is a bad request carrying the
  // parser's text.
  auto name = contract::parse_trimmed<contract::BoardName>(body.name.text());
  if (!name) return std::unexpected(error::ApiError::bad_request(std::move(name.error())));
  auto renamed = (*store)->rename(board, std::move(*name));
  if (!renamed) return std::unexpected(error::ApiError::from_store_error(renamed.error()));
  app.changes.notify();
  return std::move(*renamed);
}

std::expected<void, error::ApiError> delete_board_blocking(state::App& app,
                                                           const contract::ScopeQuery& query,
                                                           const json::Uuid& board) {
  auto store = routes::store_for(app, app.boards, query);
  if (!store) return std::unexpected(std::move(store.error()));
  // Removal from the list comes first: if it fails, the board's content is left alone and no
  // change is sent.
  if (auto removed = (*store)->remove(board); !removed) {
    return std::unexpected(error::ApiError::from_store_error(removed.error()));
  }
  auto dropped = (*store)->content().drop(board);
  // The board has left the list either way; open pages must hear of it.
  app.changes.notify();
  // A failed drop is answered only after notify, since the board is already gone from the list and
  // pages must not keep showing it.
  if (!dropped) return std::unexpected(error::ApiError::from_io_error(dropped.error()));
  return {};
}

std::expected<contract::BoardScene, error::ApiError> scene_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& board) {
  auto store = with_board(app, query, board);
  if (!store) return std::unexpected(std::move(store.error()));
  // A read failure of the scene is an I/O error; a listed board's scene is returned as the content
  // store gives it.
  auto scene = (*store)->content().scene(board);
  if (!scene) return std::unexpected(error::ApiError::from_io_error(scene.error()));
  return std::move(*scene);
}

std::expected<contract::SceneVersion, error::ApiError> save_scene_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& board,
    const contract::SceneSave& save) {
  auto store = with_board(app, query, board);
  if (!store) return std::unexpected(std::move(store.error()));
  // The content store assigns the new version; a save that fails sends no event.
  auto version = (*store)->content().save_scene(board, save, time::now());
  if (!version) return std::unexpected(error::ApiError::from_io_error(version.error()));
  // The event carries the board, the saving client's id and the new version; the result of send is
  // ignored, so the save stands whether or not the broadcast went out.
  const contract::BoardSceneEvent event{
      .board_id = board, .saved_by = save.client_id, .version = *version};
  (void)app.changes.send(changes::Message{"board-scene", contract::to_compact(event)});
  return contract::SceneVersion{.version = *version};
}

std::expected<std::vector<contract::BoardFile>, error::ApiError> board_files_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& board) {
  auto store = with_board(app, query, board);
  if (!store) return std::unexpected(std::move(store.error()));
  // The file list of a board that with_board found; a read failure is an I/O error.
  auto files = (*store)->content().files(board);
  if (!files) return std::unexpected(error::ApiError::from_io_error(files.error()));
  return std::move(*files);
}

std::expected<void, error::ApiError> put_board_file_blocking(state::App& app,
                                                             const contract::ScopeQuery& query,
                                                             const json::Uuid& board,
                                                             const contract::BoardFile& file) {
  auto store = with_board(app, query, board);
  if (!store) return std::unexpected(std::move(store.error()));
  // A file put sends neither notify nor any other change message.
  if (auto put = (*store)->content().put_file(board, file); !put) {
    return std::unexpected(error::ApiError::from_io_error(put.error()));
  }
  return {};
}

// The scope comes from the query alone here, since a new board has no id yet; the answer is 201
// with the created board.
asio::awaitable<Result> create_board(state::AppHandle app, Request& request) {
  auto query = extract::query<contract::ScopeQuery>(request);
  if (!query) co_return std::unexpected(std::move(query.error()));
  auto body = co_await extract::json<contract::BoardNameRequest>(request);
  if (!body) co_return std::unexpected(std::move(body.error()));
  // query and body are captured by reference: they live in this coroutine's frame, which stays
  // alive until the co_await below returns the job's result. The handle is copied, so the App
  // outlives the job.
  auto board_job = [app, &query, &body]() -> std::expected<contract::Board, error::ApiError> {
    return create_board_blocking(*app, *query, *body);
  };
  auto board = co_await routes::blocking(*app, board_job);
  if (!board) co_return std::unexpected(std::move(board.error()));
  co_return Response::json(contract::to_compact(*board), http::status::created);
}

asio::awaitable<Result> rename_board(state::AppHandle app, Request& request) {
  // Reads the scope query and the board id from the path together; target->query and target->id
  // feed the job.
  auto target = routes::scoped_id<contract::BoardIdParams>(request);
  if (!target) co_return std::unexpected(std::move(target.error()));
  auto body = co_await extract::json<contract::BoardNameRequest>(request);
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto board_job = [app, &target, &body]() -> std::expected<contract::Board, error::ApiError> {
    return rename_board_blocking(*app, target->query, target->id, *body);
  };
  auto board = co_await routes::blocking(*app, board_job);
  if (!board) co_return std::unexpected(std::move(board.error()));
  co_return Response::json(contract::to_compact(*board));
}

// Answers with an empty response only when both the list removal and the content drop succeeded.
asio::awaitable<Result> delete_board(state::AppHandle app, Request& request) {
  auto target = routes::scoped_id<contract::BoardIdParams>(request);
  if (!target) co_return std::unexpected(std::move(target.error()));
  auto done_job = [app, &target]() -> std::expected<void, error::ApiError> {
    return delete_board_blocking(*app, target->query, target->id);
  };
  auto done = co_await routes::blocking(*app, done_job);
  if (!done) co_return std::unexpected(std::move(done.error()));
  co_return Response::empty();
}

// Reads no body; a board that is not listed answers not_found from with_board.
asio::awaitable<Result> scene(state::AppHandle app, Request& request) {
  auto target = routes::scoped_id<contract::BoardIdParams>(request);
  if (!target) co_return std::unexpected(std::move(target.error()));
  auto found_job = [app, &target]() -> std::expected<contract::BoardScene, error::ApiError> {
    return scene_blocking(*app, target->query, target->id);
  };
  auto found = co_await routes::blocking(*app, found_job);
  if (!found) co_return std::unexpected(std::move(found.error()));
  co_return Response::json(contract::to_compact(*found));
}

// The body is read before the job starts, so a malformed save never reaches the store.
asio::awaitable<Result> save_scene(state::AppHandle app, Request& request) {
  auto target = routes::scoped_id<contract::BoardIdParams>(request);
  if (!target) co_return std::unexpected(std::move(target.error()));
  auto body = co_await extract::json<contract::SceneSave>(request);
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto version_job = [app, &target,
                      &body]() -> std::expected<contract::SceneVersion, error::ApiError> {
    return save_scene_blocking(*app, target->query, target->id, *body);
  };
  auto version = co_await routes::blocking(*app, version_job);
  if (!version) co_return std::unexpected(std::move(version.error()));
  co_return Response::json(contract::to_compact(*version));
}

// The vector goes through files_json above rather than contract::to_compact.
asio::awaitable<Result> board_files(state::AppHandle app, Request& request) {
  auto target = routes::scoped_id<contract::BoardIdParams>(request);
  if (!target) co_return std::unexpected(std::move(target.error()));
  auto files_job = [app,
                    &target]() -> std::expected<std::vector<contract::BoardFile>, error::ApiError> {
    return board_files_blocking(*app, target->query, target->id);
  };
  auto files = co_await routes::blocking(*app, files_job);
  if (!files) co_return std::unexpected(std::move(files.error()));
  co_return Response::json(files_json(*files));
}

// The query and the path are read separately: the path carries both the board id and the file id.
asio::awaitable<Result> put_board_file(state::AppHandle app, Request& request) {
  auto query = extract::query<contract::ScopeQuery>(request);
  if (!query) co_return std::unexpected(std::move(query.error()));
  auto params = extract::path<contract::BoardFileParams>(request);
  if (!params) co_return std::unexpected(std::move(params.error()));
  auto file = co_await extract::json<contract::BoardFile>(request);
  if (!file) co_return std::unexpected(std::move(file.error()));
  // The file's id in the body must equal the one in the path; a mismatch is a bad request before
  // any store is opened.
  if (file->id.text() != params->file_id.text()) {
    co_return std::unexpected(error::ApiError::bad_request(std::string(file_id_mismatch_text)));
  }
  auto done_job = [app, &query, &params, &file]() -> std::expected<void, error::ApiError> {
    return put_board_file_blocking(*app, *query, params->id, *file);
  };
  auto done = co_await routes::blocking(*app, done_job);
  if (!done) co_return std::unexpected(std::move(done.error()));
  co_return Response::empty();
}

}  // namespace quillow_server::api::boards
