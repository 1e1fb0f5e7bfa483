/*
 * Handlers for a scope's whiteboards. Each blocking body resolves the scope's board store through
 * store_for, makes one store call and turns a store refusal into an ApiError through
 * from_store_error. Creating, renaming and deleting a board call app.changes.notify, and only once
 * the store has changed. A scene save sends a "board-scene" message with the board, the saving
 * client and the new version instead. Reading a scene or the file list and storing a file send
 * nothing. The hand-written routes read the scope query before the path through scoped_id, so a
 * refused query answers first.
 */
#include "routes/boards.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "boards/boards.hpp"
#include "contract/parse_trimmed.hpp"
#include "contract/request_readers.hpp"
#include "expected/expected.hpp"
#include "http/extract.hpp"
#include "json/writer.hpp"
#include "routes/routes.hpp"
#include "time/time.hpp"

namespace quillow_server::api::routes {
namespace {

// The answer of the board's files: 200 with their JSON array.
Response files_answer(const std::vector<contract::BoardFile>& files) {
  // The array is joined by hand from each file's compact JSON: no files gives "[]", and two give
  // "[a,b]" with no spaces.
  std::string out = "[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) out += ',';
    contract::write_compact(out, files[i]);
  }
  out += ']';
  return Response::json(std::move(out));
}

// The name goes to the store as its text, with the current time; a refused create returns before
// notify, so it announces nothing.
std::expected<contract::Board, error::ApiError> create_board_blocking(
    state::App& app, const contract::ScopeQuery& query, const contract::BoardNameRequest& body) {
  VELQUIN_TRY_ASSIGN(auto store, routes::store_for(app, app.boards, query));
  auto created = store->create(body.name.text(), time::now());
  if (!created) return std::unexpected(error::ApiError::from_store_error(created.error()));
  app.changes.notify();
  return std::move(*created);
}

std::expected<contract::Board, error::ApiError> rename_board_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& board,
    const contract::BoardNameRequest& body) {
  VELQUIN_TRY_ASSIGN(auto store, routes::store_for(app, app.boards, query));
  // The name is trimmed and checked here, after the store is resolved: a bad scope answers 404 or
  // 500 before a bad name answers 400 with the parser's text.
  auto name = contract::parse_trimmed<contract::BoardName>(body.name.text());
  if (!name) return std::unexpected(error::ApiError::bad_request(std::move(name.error())));
  auto renamed = store->rename(board, std::move(*name));
  if (!renamed) return std::unexpected(error::ApiError::from_store_error(renamed.error()));
  app.changes.notify();
  return std::move(*renamed);
}

std::expected<void, error::ApiError> delete_board_blocking(state::App& app,
                                                           const contract::ScopeQuery& query,
                                                           const json::Uuid& board) {
  VELQUIN_TRY_ASSIGN(auto store, routes::store_for(app, app.boards, query));
  // The outer error means the record was not removed, and nothing is announced; the inner
  // `content` result reports only the folder's removal.
  auto removed = store->remove_with_content(board);
  if (!removed) return std::unexpected(error::ApiError::from_store_error(removed.error()));
  // The board has left the list either way; open pages must hear of it.
  app.changes.notify();
  // A folder that could not be removed answers with the I/O error, after the notify above.
  if (!removed->content) {
    return std::unexpected(error::ApiError::from_io_error(removed->content.error()));
  }
  return {};
}

// The board's scene as the compact text of its answer, written from the
// text the store holds (a drawn board's scene is megabytes).
std::expected<std::string, error::ApiError> scene_blocking(state::App& app,
                                                           const contract::ScopeQuery& query,
                                                           const json::Uuid& board) {
  VELQUIN_TRY_ASSIGN(auto store, routes::store_for(app, app.boards, query));
  // A board not (or no longer) listed is missing (404), its deletion begun
  // included.
  auto read = store->scene_text(board);
  if (!read) return std::unexpected(error::ApiError::from_store_error(read.error()));
  return std::move(*read);
}

// The store's text is already the compact JSON of the answer, so it is sent as it stands and never
// parsed again.
Response scene_answer(std::string text) {
  return Response::json(std::move(text));
}

// scoped_id gives the query and the board id; answer_with pairs the blocking body with
// scene_answer, which shapes a successful read.
asio::awaitable<Result> scene_route(state::AppHandle app, Request& request) {
  VELQUIN_CO_TRY_ASSIGN(auto target, routes::scoped_id<contract::BoardIdParams>(request));
  co_return co_await routes::answer_with(app, scene_answer, scene_blocking, target.query,
                                         target.id);
}

// The save body as the text the store keeps. Its usual form is read straight
// to that text; any other, a faulty one included, by the body reader, for its
// scene or its error (a tree of values, freed once the text is made).
std::expected<boards::SceneSaveText, error::ApiError> read_save(std::string_view body) {
  // The quick reader's result is returned as it stands when it has one. Otherwise the general
  // reader decides, and its refusal is worded as the JSON extractor words it.
  if (auto save = boards::read_scene_save(body)) return std::move(*save);
  auto read = contract::from_body<contract::SceneSave>(body);
  if (!read) return std::unexpected(extract::body_rejection(read.error()));
  // Only the general reader's path serializes the scene again, to the same compact text the quick
  // path keeps.
  return boards::SceneSaveText{read->client_id, contract::to_compact(read->scene)};
}

// Saves the body's scene. The body is read on the pool: a drawn board's is
// megabytes.
std::expected<contract::SceneVersion, error::ApiError> save_scene_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& board,
    const std::string_view& body) {
  VELQUIN_TRY_ASSIGN(auto save, read_save(body));
  // The client id is copied out before `save` is moved into the store. A malformed body is refused
  // before the scope is looked up.
  const json::Uuid saved_by = save.client_id;
  VELQUIN_TRY_ASSIGN(auto store, routes::store_for(app, app.boards, query));
  // A board deleted meanwhile is missing (404), never half-saved.
  auto version = store->save_scene(board, std::move(save), time::now());
  if (!version) return std::unexpected(error::ApiError::from_store_error(version.error()));
  // The event carries the version the store gave, the same number the saver gets back in its
  // answer.
  const contract::BoardSceneEvent event{
      .board_id = board, .saved_by = saved_by, .version = *version};
  (void)app.changes.send(changes::Message{"board-scene", contract::to_compact(event)});
  return contract::SceneVersion{.version = *version};
}

std::expected<std::vector<contract::BoardFile>, error::ApiError> board_files_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& board) {
  VELQUIN_TRY_ASSIGN(auto store, routes::store_for(app, app.boards, query));
  // The store's list is returned as it stands; files_answer writes it out.
  auto files = store->files(board);
  if (!files) return std::unexpected(error::ApiError::from_store_error(files.error()));
  return std::move(*files);
}

std::expected<void, error::ApiError> put_board_file_blocking(state::App& app,
                                                             const contract::ScopeQuery& query,
                                                             const json::Uuid& board,
                                                             const contract::BoardFile& file) {
  VELQUIN_TRY_ASSIGN(auto store, routes::store_for(app, app.boards, query));
  // A stored file announces nothing, unlike the board list's changes.
  if (auto put = store->put_file(board, file); !put) {
    return std::unexpected(error::ApiError::from_store_error(put.error()));
  }
  return {};
}

asio::awaitable<Result> save_scene_route(state::AppHandle app, Request& request) {
  VELQUIN_CO_TRY_ASSIGN(auto target, routes::scoped_id<contract::BoardIdParams>(request));
  // The body is taken as raw JSON bytes after the query and path are read; the view is parsed
  // inside save_scene_blocking.
  VELQUIN_CO_TRY_ASSIGN(const std::string_view body, co_await extract::json_bytes(request));
  co_return co_await routes::answer(app, http::status::ok, save_scene_blocking, target.query,
                                    target.id, body);
}

}  // namespace

// Each generic route is given its success status and its blocking body: 201 for create, 200 for
// rename, 204 for delete.
const Route create_board =
    &scope_json_route<contract::BoardNameRequest, http::status::created, create_board_blocking>;
const Route rename_board = &scope_id_json_route<contract::BoardIdParams, contract::BoardNameRequest,
                                                http::status::ok, rename_board_blocking>;
const Route delete_board =
    &scope_id_route<contract::BoardIdParams, http::status::no_content, delete_board_blocking>;
const Route scene = &scene_route;
const Route save_scene = &save_scene_route;

asio::awaitable<Result> board_files(state::AppHandle app, Request& request) {
  VELQUIN_CO_TRY_ASSIGN(auto target, routes::scoped_id<contract::BoardIdParams>(request));
  co_return co_await routes::answer_with(app, files_answer, board_files_blocking, target.query,
                                         target.id);
}

// Query, path and body are read in that order, so the first refusal in that order is the answer.
asio::awaitable<Result> put_board_file(state::AppHandle app, Request& request) {
  VELQUIN_CO_TRY_ASSIGN(auto query, extract::query<contract::ScopeQuery>(request));
  VELQUIN_CO_TRY_ASSIGN(auto params, extract::path<contract::BoardFileParams>(request));
  VELQUIN_CO_TRY_ASSIGN(auto file, co_await extract::json<contract::BoardFile>(request));
  // The ids are compared as text before any store work. A path file id A with a body id B answers
  // 400 and stores nothing.
  if (file.id.text() != params.file_id.text()) {
    co_return std::unexpected(error::ApiError::bad_request(std::string(file_id_mismatch_text)));
  }
  co_return co_await routes::answer(app, http::status::no_content, put_board_file_blocking, query,
                                    params.id, file);
}

}  // namespace quillow_server::api::routes
