/*
 * Walks one transcript backwards along its chain of entries. `Wanted` holds what the next entry
 * must be, and `Chain::previous_entry` pulls lines from `BackwardsLines`, searching blocks for the
 * sought uuid when it can, parsing only lines that may match and moving `Wanted` on after each
 * accepted entry. `named_at_` keeps where the entry naming the sought parent begins, so a parent
 * missing from the file sends the read back there once, wanting any entry.
 */
#include "conversation/chain.hpp"

#include <string.h>

#include <utility>

namespace quillow_server::conversation {

Wanted::Wanted(std::optional<std::string> anchor) {
  if (anchor) want_uuid(std::move(*anchor));
}

void Wanted::want_uuid(std::string uuid) {
  kind_ = Kind::by_uuid;
  uuid_ = std::move(uuid);
  // The needle is the member exactly as written, with no space after the colon. A uuid holding a
  // line feed gets no finder, so lines are then read one by one and tested in `may_accept`.
  needle_ = "\"uuid\":\"" + uuid_ + "\"";
  finder_.reset();
  if (needle_.find('\n') == std::string::npos) finder_.emplace(needle_);
}

bool Wanted::may_accept(std::string_view line) const {
  switch (kind_) {
    case Kind::any:
      return true;
    case Kind::by_uuid:
      return ::memmem(line.data(), line.size(), needle_.data(), needle_.size()) != nullptr;
    case Kind::finished:
      return false;
  }
  return false;
}

bool Wanted::accepts(const schema::Entry& entry) const {
  switch (kind_) {
    case Kind::any:
      return !entry.is_sidechain;
    case Kind::by_uuid:
      return entry.uuid == uuid_;
    case Kind::finished:
      return false;
  }
  return false;
}

void Wanted::advance(const schema::Entry& accepted) {
  if (accepted.parent_uuid) {
    want_uuid(*accepted.parent_uuid);
  } else if (accepted.logical_parent_uuid) {
    // After a compaction the chain goes on with the newest entry before it.
    kind_ = Kind::any;
    finder_.reset();
  } else {
    kind_ = Kind::finished;
    finder_.reset();
  }
}

void Wanted::pass_missing_parent() {
  kind_ = Kind::any;
  finder_.reset();
}

Chain::Chain(TranscriptFile file, std::optional<std::string> anchor)
    : lines_(std::move(file)), wanted_(std::move(anchor)) {}

std::optional<schema::Entry> Chain::previous_entry() {
  if (wanted_.kind() == Wanted::Kind::finished) return std::nullopt;
  for (;;) {
    const text::Finder* needle = wanted_.needle();
    auto line = needle != nullptr ? lines_.previous_holding(*needle) : lines_.previous();
    if (!line) {
      // Only a failed parent search rewinds; a missing anchor, a failed read or a finished chain
      // return none.
      if (wanted_.kind() != Wanted::Kind::by_uuid || !named_at_ || lines_.failed()) break;
      // The start of the file, and the parent not found: the break costs
      // one read of the file before the entry that named it.
      lines_.rewind_to(*named_at_);
      named_at_.reset();
      wanted_.pass_missing_parent();
      continue;
    }
    if (!wanted_.may_accept(*line)) continue;
    auto entry = schema::read_entry(*line);
    if (!entry || !wanted_.accepts(*entry)) continue;
    wanted_.advance(*entry);
    named_at_.reset();
    // Set only while a parent is sought, so after the one rewind (kind any, `named_at_` cleared)
    // no second rewind can follow.
    if (wanted_.kind() == Wanted::Kind::by_uuid) named_at_ = lines_.line_start();
    return std::move(*entry);
  }
  return std::nullopt;
}

}  // namespace quillow_server::conversation
