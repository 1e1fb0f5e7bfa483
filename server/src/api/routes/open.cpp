/*
 * Redirects to Claude Desktop's deep link for the path's session id; a path that does not parse is
 * refused before any redirect.
 */
#include "routes/open.hpp"

#include "claude_app/app.hpp"
#include "expected/expected.hpp"
#include "http/extract.hpp"

namespace quillow_server::api::routes {

asio::awaitable<Result> open_in_claude(state::AppHandle, Request& request) {
  VELQUIN_CO_TRY_ASSIGN(const auto params, extract::path<contract::SessionIdParams>(request));
  co_return Response::redirect(claude_app::deep_link(params.id));
}

}  // namespace quillow_server::api::routes
