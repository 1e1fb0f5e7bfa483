#include "routes/table.hpp"

#include "app_state/state.hpp"
#include "http/events.hpp"
#include "http/page.hpp"
#include "routes/boards.hpp"
#include "routes/comments.hpp"
#include "routes/conversation.hpp"
#include "routes/favorites.hpp"
#include "routes/files.hpp"
#include "routes/hook.hpp"
#include "routes/hooks.hpp"
#include "routes/in_claude.hpp"
#include "routes/layouts.hpp"
#include "routes/open.hpp"
#include "routes/reply.hpp"
#include "routes/search.hpp"
#include "routes/seen.hpp"
#include "routes/send.hpp"
#include "routes/sessions.hpp"

namespace quillow_server::api {

std::shared_ptr<const Router> router(std::shared_ptr<state::App> app) {
  auto r = std::make_shared<Router>();
  using http::verb;
  // A route handler of the form handler(app, request), with the app bound.
  const auto on = [app](routes::Route handler) -> Handler {
    return [app, handler](Request& request) { return handler(app, request); };
  };
  // Every body is held whole in memory, so each route admits what its largest
  // real body needs and no more: 1 MiB (the default) for the JSON the page and
  // Claude Code's hooks post; for a comment, its 8 files of at most 30 MiB in
  // base64 (a third larger), 320 MiB, and 1 MiB for the rest of it; a board's
  // scene 4 MiB, and one file placed on a board 8 MiB.
  constexpr std::size_t comment_body_limit = 336'592'896;
  static_assert(comment_body_limit == 8 * 31'457'280 / 3 * 4 + default_body_limit);
  constexpr std::size_t scene_body_limit = 4'194'304;
  constexpr std::size_t board_file_body_limit = 8'388'608;

  // The route table, in this order; a path with several methods lists them in
  // the order given here (it is the order of the Allow header).
  r->add("/api/sessions", verb::get, on(routes::sessions));
  r->add("/api/sessions/{id}/conversation", verb::get, on(routes::conversation));
  r->add("/api/sessions/{id}/messages/{messageId}/pin", verb::put, on(routes::pin));
  r->add("/api/sessions/{id}/messages/{messageId}/show", verb::put, on(routes::show));
  r->add("/api/search/messages", verb::get, on(routes::search_messages));
  r->add("/api/events", verb::get, [app](Request& request) -> asio::awaitable<Result> {
    co_return events::events(request, app->changes);
  });
  r->add("/api/hook", verb::post, on(routes::hook));
  r->add("/api/claude-code-hooks", verb::put, on(routes::install_hooks));
  r->add("/api/claude-code-hooks", verb::delete_, on(routes::remove_hooks));
  r->add("/api/favorites/{id}", verb::put, on(routes::favorite));
  r->add("/api/favorites/{id}", verb::delete_, on(routes::unfavorite));
  r->add("/api/comments", verb::post, on(routes::add_comment), comment_body_limit);
  r->add("/api/files/{id}/{name}", verb::get, on(routes::file));
  r->add("/api/comments/{id}", verb::patch, on(routes::change_comment));
  r->add("/api/comments/{id}", verb::delete_, on(routes::delete_comment));
  r->add("/api/comments/{id}/send", verb::put, on(routes::send_comment));
  r->add("/api/comments/{id}/reply", verb::get, on(routes::reply));
  r->add("/api/seen", verb::post, on(routes::mark_seen));
  r->add("/api/boards", verb::post, on(routes::create_board));
  r->add("/api/boards/{id}", verb::patch, on(routes::rename_board));
  r->add("/api/boards/{id}", verb::delete_, on(routes::delete_board));
  r->add("/api/boards/{id}/scene", verb::get, on(routes::scene), scene_body_limit);
  r->add("/api/boards/{id}/scene", verb::put, on(routes::save_scene), scene_body_limit);
  r->add("/api/boards/{id}/files", verb::get, on(routes::board_files));
  r->add("/api/boards/{id}/files/{fileId}", verb::put, on(routes::put_board_file),
         board_file_body_limit);
  r->add("/api/layouts", verb::get, on(routes::layouts));
  r->add("/api/layouts", verb::post, on(routes::create_layout));
  r->add("/api/layouts/default", verb::post, on(routes::seed_default));
  r->add("/api/layouts/{id}", verb::patch, on(routes::change_layout));
  r->add("/api/layouts/{id}", verb::delete_, on(routes::delete_layout));
  r->add("/api/layouts/{id}/model", verb::put, on(routes::save_model));
  r->add("/api/layouts/{id}/use", verb::post, on(routes::use_layout));
  r->add("/open/{id}", verb::get, on(routes::open_in_claude));

  // Every other path: the embedded web client.
  r->fallback([](Request& request) -> asio::awaitable<Result> {
    co_return page::fallback(request.method(), request.path());
  });
  return r;
}

}  // namespace quillow_server::api
