#pragma once

// The per-scope registry: turns a Claude account scope into that scope's
// store of one kind (favorites, seen times, comments, sent-comment records,
// boards, layouts), opening it on first use and handing the same store to
// every later caller for the life of the process.
//
// A scope's folder is the root (the data directory), then the account UUID,
// then the organisation UUID, each in canonical text (lower-case, 8-4-4-4-12).

#include <cerrno>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "expected/expected.hpp"
#include "json/uuid.hpp"
#include "json_store/io_error.hpp"
#include "path_guard/path_guard.hpp"
#include "sync/poison.hpp"

namespace quillow_server::json_store {

template <class S>
class ScopedStores {
 public:
  // Given a scope folder, opens the store (reading its file if there is one,
  // creating nothing) or returns the I/O error.
  using Open = std::function<std::expected<S, IoError>(const std::filesystem::path&)>;

  // An empty registry. No I/O.
  ScopedStores(std::filesystem::path root, Open open)
      : root_(std::move(root)), open_(std::move(open)), stores_("scoped stores lock") {}

  ScopedStores(const ScopedStores&) = delete;
  ScopedStores& operator=(const ScopedStores&) = delete;

  // The scope's store: the one already opened, or one opened now. Takes the
  // "scoped stores lock" (fatal when poisoned) and holds it across the open
  // function, so concurrent first calls for one scope open it exactly once
  // (and every other call on this registry waits meanwhile). A failed open
  // is returned and not remembered: the next call tries again; so is an
  // allocation failure ("Cannot allocate memory (os error 12)"), which
  // leaves the lock usable. Never takes a store's own lock.
  std::expected<std::shared_ptr<S>, IoError> get(const json::Uuid& account, const json::Uuid& org) {
    const std::string account_text = account.to_string();
    const std::string org_text = org.to_string();
    std::string key = account_text + "/" + org_text;
    auto stores = stores_.lock();
    if (auto found = stores->find(key); found != stores->end()) return found->second;
    // Canonical UUID texts always pass; the guard keeps any future change of
    // the key's source from reaching outside the data directory.
    if (!path_guard::is_plain_component(account_text) ||
        !path_guard::is_plain_component(org_text)) {
      return std::unexpected(IoError::invalid_data("not a scope folder name: " + key));
    }
    const auto folder = root_ / account_text / org_text;
    // An allocation failure (a large file read in) fails this call alone:
    // caught before it leaves the lock, which it would poison for every
    // scope. The map's one change, an insertion, happens whole or not at all.
    try {
      VELQUIN_TRY_ASSIGN(auto opened, open_(folder));
      auto store = std::make_shared<S>(std::move(opened));
      stores->emplace(std::move(key), store);
      return store;
    } catch (const std::bad_alloc&) {
      return std::unexpected(IoError::from_errno(ENOMEM, at_path(folder.native())));
    }
  }

  // The same for a scope record (`contract::Scope`: its account and
  // organisation UUIDs).
  template <class Scope>
  requires requires(const Scope& s) {
    { s.account_id } -> std::convertible_to<const json::Uuid&>;
    { s.org_id } -> std::convertible_to<const json::Uuid&>;
  }
  std::expected<std::shared_ptr<S>, IoError> get(const Scope& scope) {
    return get(scope.account_id, scope.org_id);
  }

  const std::filesystem::path& root() const { return root_; }

 private:
  const std::filesystem::path root_;
  const Open open_;
  sync::Mutex<std::unordered_map<std::string, std::shared_ptr<S>>> stores_;
};

}  // namespace quillow_server::json_store
