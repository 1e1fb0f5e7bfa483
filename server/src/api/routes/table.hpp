#pragma once

// The server's route table: every route of the API with its handler and its
// body limit, in one place.

#include <memory>

#include "app_state/state.hpp"
#include "http/router.hpp"

namespace quillow_server::api {

// The server's routing table over the shared state: every route in table
// order, then the embedded web client as the fallback.
std::shared_ptr<const Router> router(std::shared_ptr<state::App> app);

}  // namespace quillow_server::api
