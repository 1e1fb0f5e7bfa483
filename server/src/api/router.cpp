#include "api/router.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "api/boards.hpp"
#include "api/conversation.hpp"
#include "api/events.hpp"
#include "api/files.hpp"
#include "api/hooks.hpp"
#include "api/in_claude.hpp"
#include "api/layouts.hpp"
#include "api/page.hpp"
#include "api/reply.hpp"
#include "api/routes.hpp"
#include "api/search.hpp"
#include "api/send.hpp"
#include "api/state.hpp"
#include "text/hex.hpp"
#include "text/utf8.hpp"

namespace quillow_server::api {

namespace {

// "/a/{b}/c" -> "a", "{b}", "c". The empty path "/" is one empty segment.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> out;
  path.remove_prefix(1);
  for (;;) {
    auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

bool is_capture(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

// "%" and two hexadecimal digits become that byte; any other "%" stays.
std::string percent_decode(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size()) {
      int hi = text::hex::value(raw[i + 1]);
      int lo = text::hex::value(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += raw[i];
  }
  return out;
}

}  // namespace

Router& Router::add(std::string_view pattern, http::verb method, Handler handler,
                    std::optional<std::size_t> body_limit) {
  if (!pattern.starts_with('/'))
    throw std::logic_error("route path must start with \"/\": " + std::string(pattern));
  if (method == http::verb::head)
    throw std::logic_error("HEAD is answered by the GET handler: " + std::string(pattern));
  std::vector<std::string> segments;
  for (auto segment : split_path(pattern)) {
    if (segment.find_first_of("{}") != std::string_view::npos && !is_capture(segment))
      throw std::logic_error("malformed capture in route path: " + std::string(pattern));
    segments.emplace_back(segment);
  }

  Route* route = nullptr;
  for (auto& r : routes_) {
    if (r.pattern == pattern) route = &r;
    // Two patterns that differ only in capture names would match the same paths.
    else if (r.segments.size() == segments.size()) {
      bool same = true;
      for (std::size_t i = 0; i < segments.size() && same; ++i)
        same = is_capture(segments[i]) ? is_capture(r.segments[i]) : segments[i] == r.segments[i];
      if (same) throw std::logic_error("route path given twice: " + std::string(pattern));
    }
  }
  if (route == nullptr) {
    routes_.push_back(Route{std::string(pattern), std::move(segments), {}});
    route = &routes_.back();
  }
  for (const auto& m : route->methods)
    if (m.verb == method)
      throw std::logic_error("route method given twice: " + std::string(pattern));
  route->methods.push_back(
      Method{method, std::move(handler), body_limit.value_or(default_body_limit)});
  return *this;
}

Router& Router::fallback(Handler handler) {
  fallback_ = std::move(handler);
  return *this;
}

// Among the routes that match, the one whose first literal-versus-capture
// difference is a literal: "/api/layouts/default" wins over "/api/layouts/{id}".
const Router::Route* Router::match(const std::vector<std::string_view>& segments) const {
  const Route* best = nullptr;
  for (const auto& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    bool matches = true;
    for (std::size_t i = 0; i < segments.size() && matches; ++i) {
      const auto& pattern = route.segments[i];
      matches = is_capture(pattern) ? !segments[i].empty() : pattern == segments[i];
    }
    if (!matches) continue;
    if (best == nullptr) {
      best = &route;
      continue;
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
      bool mine = is_capture(route.segments[i]);
      bool theirs = is_capture(best->segments[i]);
      if (mine == theirs) continue;
      if (!mine) best = &route;
      break;
    }
  }
  return best;
}

std::optional<Router::Found> Router::find(std::string_view raw_path, http::verb method) const {
  if (!raw_path.starts_with('/')) return std::nullopt;
  const auto segments = split_path(raw_path);
  const Route* route = match(segments);
  if (route == nullptr) return std::nullopt;

  Found found;
  const auto wanted = method == http::verb::head ? http::verb::get : method;
  const Method* chosen = nullptr;
  for (const auto& m : route->methods) {
    if (m.verb == wanted) chosen = &m;
    if (!found.allow.empty()) found.allow += ',';
    const auto name = http::to_string(m.verb);
    found.allow.append(name.data(), name.size());
    if (m.verb == http::verb::get) found.allow += ",HEAD";
  }
  if (chosen == nullptr) return found;

  found.handler = &chosen->handler;
  found.body_limit = chosen->body_limit;
  found.allow.clear();
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& pattern = route->segments[i];
    if (!is_capture(pattern)) continue;
    auto value = percent_decode(segments[i]);
    if (!text::utf8::is_valid(value)) found.decode_failed = true;
    found.captures.emplace_back(std::string_view(pattern).substr(1, pattern.size() - 2),
                                std::move(value));
  }
  return found;
}

std::shared_ptr<const Router> router(std::shared_ptr<state::App> app) {
  auto r = std::make_shared<Router>();
  using http::verb;
  // A route handler of the form handler(app, request), with the app bound.
  const auto on = [app](asio::awaitable<Result> (*handler)(state::AppHandle, Request&)) -> Handler {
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
  r->add("/api/sessions/{id}/conversation", verb::get, on(conversation::conversation));
  r->add("/api/sessions/{id}/messages/{messageId}/pin", verb::put, on(in_claude::pin));
  r->add("/api/sessions/{id}/messages/{messageId}/show", verb::put, on(in_claude::show));
  r->add("/api/search/messages", verb::get, on(search::search_messages));
  r->add("/api/events", verb::get,
         [app](Request&) -> asio::awaitable<Result> { co_return events::events(app->changes); });
  r->add("/api/hook", verb::post, on(routes::hook));
  r->add("/api/claude-code-hooks", verb::put, on(hooks::install_hooks));
  r->add("/api/claude-code-hooks", verb::delete_, on(hooks::remove_hooks));
  r->add("/api/favorites/{id}", verb::put, on(routes::favorite));
  r->add("/api/favorites/{id}", verb::delete_, on(routes::unfavorite));
  r->add("/api/comments", verb::post, on(routes::add_comment), comment_body_limit);
  r->add("/api/files/{id}/{name}", verb::get, on(files::file));
  r->add("/api/comments/{id}", verb::patch, on(routes::change_comment));
  r->add("/api/comments/{id}", verb::delete_, on(routes::delete_comment));
  r->add("/api/comments/{id}/send", verb::put, on(send::send_comment));
  r->add("/api/comments/{id}/reply", verb::get, on(reply::reply));
  r->add("/api/seen", verb::post, on(routes::mark_seen));
  r->add("/api/boards", verb::post, on(boards::create_board));
  r->add("/api/boards/{id}", verb::patch, on(boards::rename_board));
  r->add("/api/boards/{id}", verb::delete_, on(boards::delete_board));
  r->add("/api/boards/{id}/scene", verb::get, on(boards::scene), scene_body_limit);
  r->add("/api/boards/{id}/scene", verb::put, on(boards::save_scene), scene_body_limit);
  r->add("/api/boards/{id}/files", verb::get, on(boards::board_files));
  r->add("/api/boards/{id}/files/{fileId}", verb::put, on(boards::put_board_file),
         board_file_body_limit);
  r->add("/api/layouts", verb::get, on(layouts::layouts));
  r->add("/api/layouts", verb::post, on(layouts::create_layout));
  r->add("/api/layouts/default", verb::post, on(layouts::seed_default));
  r->add("/api/layouts/{id}", verb::patch, on(layouts::change_layout));
  r->add("/api/layouts/{id}", verb::delete_, on(layouts::delete_layout));
  r->add("/api/layouts/{id}/model", verb::put, on(layouts::save_model));
  r->add("/api/layouts/{id}/use", verb::post, on(layouts::use_layout));
  r->add("/open/{id}", verb::get, on(routes::open_in_claude));

  // Every other path: the embedded web client.
  r->fallback([](Request& request) -> asio::awaitable<Result> {
    co_return page::fallback(request.method(), request.path());
  });
  return r;
}

}  // namespace quillow_server::api
