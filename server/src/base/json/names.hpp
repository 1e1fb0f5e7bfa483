#pragma once

// The one rule for a member name given twice in one JSON object, shared by
// every reader that must tell a repeat as the names come (the reader's
// compact copy of a value, a board's save-body reader): a name is repeated
// when it equals, byte for byte, a name given before it in the same object.
//
// Telling a repeat costs the same at any member count: the first names are
// compared in place (an object of a record has a handful), and past
// kHashFrom every name goes to a hash set. So reading an object of n members
// takes time linear in n; comparing each name with all before it took the
// square of n, which a body of one object with 128,000 members turned into
// seconds of a pool thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quillow_server::json {

class MemberNames {
 public:
  // Names held in place before the hash set starts.
  static constexpr std::size_t kHashFrom = 16;

  MemberNames() = default;
  MemberNames(MemberNames&&) noexcept = default;
  MemberNames& operator=(MemberNames&&) noexcept = default;
  ~MemberNames();

  // Takes `name` as the next member of the object: true when it is new in
  // it, false (and nothing kept) when the object already had it.
  bool add(std::string_view name);

  // Forgets every name, for the next object. Costs what the names held, not
  // what an earlier large object took: a reader clears once per object.
  void clear();

  std::size_t size() const { return many_ ? many_->size() : few_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Set = std::unordered_set<std::string, Hash, std::equal_to<>>;

  std::vector<std::string> few_;
  // Every name once the object has more than kHashFrom (few_ is then empty).
  std::unique_ptr<Set> many_;
};

}  // namespace quillow_server::json
