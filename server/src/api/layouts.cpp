/*
 * The layout routes: each coroutine reads the scope query (and, for some, a path id and a JSON
 * body), then runs a matching *_blocking function through routes::blocking and turns its result
 * into a JSON or empty answer. Each blocking function first finds the layout store for the query's
 * scope with routes::store_for, then calls one store operation and maps its failure to an
 * ApiError. Operations that alter the list or a layout call app.changes.notify(). A saved model
 * instead sends a "layout-saved" message. Marking a layout used sends nothing.
 */
#include "api/layouts.hpp"

#include <string>
#include <utility>

#include "api/extract.hpp"
#include "api/routes.hpp"
#include "contract/parse_trimmed.hpp"
#include "time/time.hpp"

namespace quillow_server::api::layouts {
namespace {

using ::quillow_server::layouts::LayoutError;

// Maps a store's LayoutError to an answer. An unknown id is 404. Deleting the last layout is 409
// with the store's fixed text. A bad name is 400 with the error's own text. A store failure breaks
// out of the switch to the io-error mapping at the end.
error::ApiError from_layout_error(const LayoutError& e) {
  switch (e.kind) {
    case LayoutError::Kind::not_found:
      return error::ApiError::not_found();
    case LayoutError::Kind::last_layout:
      return error::ApiError::status(http::status::conflict,
                                     std::string(::quillow_server::layouts::last_layout_text));
    case LayoutError::Kind::invalid_name:
      return error::ApiError::bad_request(e.text);
    case LayoutError::Kind::store:
      break;
  }
  return error::ApiError::from_io_error(e.io);
}

}  // namespace

std::expected<contract::Layouts, error::ApiError> layouts_blocking(
    state::App& app, const contract::ScopeQuery& query) {
  // store_for can fail on the scope itself; that error is passed on unchanged.
  auto store = routes::store_for(app, app.layouts, query);
  if (!store) return std::unexpected(std::move(store.error()));
  return (*store)->all();
}

std::expected<contract::Layouts, error::ApiError> seed_default_blocking(
    state::App& app, const contract::ScopeQuery& query, const contract::LayoutSeed& seed) {
  auto store = routes::store_for(app, app.layouts, query);
  if (!store) return std::unexpected(std::move(store.error()));
  // The count before seeding decides whether listeners are woken. If seed returns as many layouts
  // as there were (say 3 before and 3 after), nothing is notified; only a grown list, such as 3 to
  // 4, calls notify.
  const std::size_t before = (*store)->all().layouts.size();
  auto seeded = (*store)->seed(seed.model, time::now());
  if (!seeded) return std::unexpected(from_layout_error(seeded.error()));
  if (seeded->layouts.size() != before) app.changes.notify();
  return std::move(*seeded);
}

std::expected<contract::Layout, error::ApiError> create_layout_blocking(
    state::App& app, const contract::ScopeQuery& query, const contract::LayoutCreate& body) {
  auto store = routes::store_for(app, app.layouts, query);
  if (!store) return std::unexpected(std::move(store.error()));
  auto created = (*store)->create(body, time::now());
  if (!created) return std::unexpected(from_layout_error(created.error()));
  app.changes.notify();
  return std::move(*created);
}

std::expected<contract::Layout, error::ApiError> change_layout_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& id,
    const contract::LayoutChange& body) {
  auto store = routes::store_for(app, app.layouts, query);
  if (!store) return std::unexpected(std::move(store.error()));
  // A name, when sent, is trimmed and checked as a LayoutName here, so a bad one is answered 400
  // before the store is touched. When no name is sent, change receives none.
  std::optional<contract::LayoutName> name;
  if (body.name) {
    auto trimmed = contract::parse_trimmed<contract::LayoutName>(body.name->text());
    if (!trimmed) return std::unexpected(error::ApiError::bad_request(std::move(trimmed.error())));
    name = std::move(*trimmed);
  }
  auto changed = (*store)->change(id, std::move(name), body.keep_out_of_shelf);
  // change yields an expected holding an optional. A failure is an io error and goes through
  // from_io_error, not from_layout_error. An empty optional means no layout has this id, which is
  // answered 404.
  if (!changed) return std::unexpected(error::ApiError::from_io_error(changed.error()));
  if (!changed->has_value()) return std::unexpected(error::ApiError::not_found());
  app.changes.notify();
  return std::move(**changed);
}

std::expected<void, error::ApiError> delete_layout_blocking(state::App& app,
                                                            const contract::ScopeQuery& query,
                                                            const json::Uuid& id) {
  auto store = routes::store_for(app, app.layouts, query);
  if (!store) return std::unexpected(std::move(store.error()));
  // Unlike change and save, delete reports its refusals as LayoutError, so deleting the last
  // layout can come back as 409.
  if (auto deleted = (*store)->delete_layout(id); !deleted) {
    return std::unexpected(from_layout_error(deleted.error()));
  }
  app.changes.notify();
  return {};
}

std::expected<contract::LayoutVersion, error::ApiError> save_model_blocking(
    state::App& app, const contract::ScopeQuery& query, const json::Uuid& id,
    const contract::LayoutSave& body) {
  auto store = routes::store_for(app, app.layouts, query);
  if (!store) return std::unexpected(std::move(store.error()));
  auto saved = (*store)->save_model(id, body);
  if (!saved) return std::unexpected(error::ApiError::from_io_error(saved.error()));
  if (!saved->has_value()) return std::unexpected(error::ApiError::not_found());
  // Instead of a plain notify, the message names the layout, the client_id from the request and
  // the version the store returned. The result of send is discarded, so a failed send does not
  // fail the save.
  const std::int64_t version = (*saved)->version;
  const contract::LayoutSavedEvent event{
      .layout_id = id, .saved_by = body.client_id, .version = version};
  (void)app.changes.send(changes::Message{"layout-saved", contract::to_compact(event)});
  return contract::LayoutVersion{.version = version};
}

std::expected<void, error::ApiError> use_layout_blocking(state::App& app,
                                                         const contract::ScopeQuery& query,
                                                         const json::Uuid& id) {
  auto store = routes::store_for(app, app.layouts, query);
  if (!store) return std::unexpected(std::move(store.error()));
  auto used = (*store)->mark_used(id);
  if (!used) return std::unexpected(error::ApiError::from_io_error(used.error()));
  // mark_used returns a bool, and false means no such layout (404). No change is sent for it.
  if (!*used) return std::unexpected(error::ApiError::not_found());
  return {};
}

asio::awaitable<Result> layouts(state::AppHandle app, Request& request) {
  auto query = extract::query<contract::ScopeQuery>(request);
  if (!query) co_return std::unexpected(std::move(query.error()));
  // The job captures the handle by copy and `query` by reference. `query` lives in this
  // coroutine's frame, which stays alive while routes::blocking is awaited.
  auto all_job = [app, &query]() -> std::expected<contract::Layouts, error::ApiError> {
    return layouts_blocking(*app, *query);
  };
  auto all = co_await routes::blocking(*app, all_job);
  if (!all) co_return std::unexpected(std::move(all.error()));
  co_return Response::json(contract::to_compact(*all));
}

asio::awaitable<Result> seed_default(state::AppHandle app, Request& request) {
  auto query = extract::query<contract::ScopeQuery>(request);
  if (!query) co_return std::unexpected(std::move(query.error()));
  // The query is checked first, so a malformed query is refused before any body is read.
  auto seed = co_await extract::json<contract::LayoutSeed>(request);
  if (!seed) co_return std::unexpected(std::move(seed.error()));
  auto all_job = [app, &query, &seed]() -> std::expected<contract::Layouts, error::ApiError> {
    return seed_default_blocking(*app, *query, *seed);
  };
  auto all = co_await routes::blocking(*app, all_job);
  if (!all) co_return std::unexpected(std::move(all.error()));
  co_return Response::json(contract::to_compact(*all));
}

asio::awaitable<Result> create_layout(state::AppHandle app, Request& request) {
  auto query = extract::query<contract::ScopeQuery>(request);
  if (!query) co_return std::unexpected(std::move(query.error()));
  auto body = co_await extract::json<contract::LayoutCreate>(request);
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto layout_job = [app, &query, &body]() -> std::expected<contract::Layout, error::ApiError> {
    return create_layout_blocking(*app, *query, *body);
  };
  auto layout = co_await routes::blocking(*app, layout_job);
  if (!layout) co_return std::unexpected(std::move(layout.error()));
  // A created layout is answered 201 with the new layout; the other JSON answers keep the default
  // status.
  co_return Response::json(contract::to_compact(*layout), http::status::created);
}

asio::awaitable<Result> change_layout(state::AppHandle app, Request& request) {
  // scoped_id reads the layout id from the path together with the scope query; both reach the
  // blocking function as target->query and target->id.
  auto target = routes::scoped_id<contract::LayoutIdParams>(request);
  if (!target) co_return std::unexpected(std::move(target.error()));
  auto body = co_await extract::json<contract::LayoutChange>(request);
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto layout_job = [app, &target, &body]() -> std::expected<contract::Layout, error::ApiError> {
    return change_layout_blocking(*app, target->query, target->id, *body);
  };
  auto layout = co_await routes::blocking(*app, layout_job);
  if (!layout) co_return std::unexpected(std::move(layout.error()));
  co_return Response::json(contract::to_compact(*layout));
}

asio::awaitable<Result> delete_layout(state::AppHandle app, Request& request) {
  auto target = routes::scoped_id<contract::LayoutIdParams>(request);
  if (!target) co_return std::unexpected(std::move(target.error()));
  auto done_job = [app, &target]() -> std::expected<void, error::ApiError> {
    return delete_layout_blocking(*app, target->query, target->id);
  };
  auto done = co_await routes::blocking(*app, done_job);
  if (!done) co_return std::unexpected(std::move(done.error()));
  // A successful delete answers with an empty response, carrying no remaining list.
  co_return Response::empty();
}

asio::awaitable<Result> save_model(state::AppHandle app, Request& request) {
  auto target = routes::scoped_id<contract::LayoutIdParams>(request);
  if (!target) co_return std::unexpected(std::move(target.error()));
  auto body = co_await extract::json<contract::LayoutSave>(request);
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto version_job = [app, &target,
                      &body]() -> std::expected<contract::LayoutVersion, error::ApiError> {
    return save_model_blocking(*app, target->query, target->id, *body);
  };
  auto version = co_await routes::blocking(*app, version_job);
  if (!version) co_return std::unexpected(std::move(version.error()));
  // The answer carries only the new version, not the saved model.
  co_return Response::json(contract::to_compact(*version));
}

asio::awaitable<Result> use_layout(state::AppHandle app, Request& request) {
  auto target = routes::scoped_id<contract::LayoutIdParams>(request);
  if (!target) co_return std::unexpected(std::move(target.error()));
  auto done_job = [app, &target]() -> std::expected<void, error::ApiError> {
    return use_layout_blocking(*app, target->query, target->id);
  };
  auto done = co_await routes::blocking(*app, done_job);
  if (!done) co_return std::unexpected(std::move(done.error()));
  // Success is an empty answer, as with delete; a missing layout has already become 404 in
  // use_layout_blocking.
  co_return Response::empty();
}

}  // namespace quillow_server::api::layouts
