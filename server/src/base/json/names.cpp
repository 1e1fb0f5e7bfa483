#include "json/names.hpp"

#include <algorithm>
#include <utility>

namespace quillow_server::json {

MemberNames::~MemberNames() = default;

bool MemberNames::add(std::string_view name) {
  if (many_) return many_->emplace(name).second;
  if (std::find(few_.begin(), few_.end(), name) != few_.end()) return false;
  if (few_.size() < kHashFrom) {
    few_.emplace_back(name);
    return true;
  }
  auto set = std::make_unique<Set>();
  set->reserve(2 * kHashFrom);
  for (std::string& held : few_)
    set->insert(std::move(held));
  set->emplace(name);
  few_.clear();
  many_ = std::move(set);
  return true;
}

void MemberNames::clear() {
  few_.clear();
  many_.reset();
}

}  // namespace quillow_server::json
