#pragma once

// A scope's store, opened through the shared state's per-scope registries,
// with the API's answer when it cannot be opened.

#include <expected>
#include <memory>
#include <utility>

#include "contract/records.hpp"
#include "http/error.hpp"
#include "json_store/scoped.hpp"

namespace quillow_server::api::state {

// The scope's store of one kind, opened on first use: 500 with the I/O
// error's text when it cannot be opened. Blocks on the first open.
template <class Store>
std::expected<std::shared_ptr<Store>, error::ApiError> store_of(
    json_store::ScopedStores<Store>& stores, const contract::Scope& scope) {
  auto store = stores.get(scope);
  if (!store) return std::unexpected(error::ApiError::from_io_error(store.error()));
  return std::move(*store);
}

}  // namespace quillow_server::api::state
