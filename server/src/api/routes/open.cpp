#include "routes/open.hpp"

#include "claude_app/app.hpp"
#include "http/extract.hpp"

namespace quillow_server::api::routes {

asio::awaitable<Result> open_in_claude(state::AppHandle, Request& request) {
  auto params = extract::path<contract::SessionIdParams>(request);
  if (!params) co_return std::unexpected(std::move(params.error()));
  co_return Response::redirect(claude_app::deep_link(params->id));
}

}  // namespace quillow_server::api::routes
