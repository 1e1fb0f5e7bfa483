#pragma once

// Reads one transcript backwards along its conversation chain: the newest
// entry (or a given one) first, then each entry's "parentUuid" in turn,
// passing over the file's other lines. Only as much of the file is read as
// the caller consumes, so the newest page of a long transcript costs its tail.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "conversation/backwards_lines.hpp"
#include "conversation/schema.hpp"
#include "conversation/transcript_file.hpp"
#include "text/finder.hpp"

namespace quillow_server::conversation {

// What the next entry of a backwards walk along the chain must be: any entry
// (the newest readable one that is not on a side chain), the entry with a
// given uuid, or nothing more. The rules of the walk, shared by `Chain` and
// by readers that walk several chains in one pass.
class Wanted {
 public:
  enum class Kind { any, by_uuid, finished };

  // By uuid with an anchor, any entry without one.
  explicit Wanted(std::optional<std::string> anchor);

  Kind kind() const { return kind_; }
  // The uuid looked for (by_uuid only).
  const std::string& uuid() const { return uuid_; }
  // False when the line cannot hold the wanted entry, judged from its bytes
  // alone: while looking for a uuid, a line without `"uuid":"<uuid>"` exactly
  // as Claude Code writes it is not even parsed.
  bool may_accept(std::string_view line) const;
  // The bytes a line must hold to be the wanted entry (by_uuid only), or
  // none when they cannot be searched block by block (a line feed in them).
  const text::Finder* needle() const { return finder_ ? &*finder_ : nullptr; }
  // Whether a read entry is the wanted one (any: not on a side chain; by
  // uuid: that uuid exactly, even on a side chain).
  bool accepts(const schema::Entry& entry) const;
  // Moves on past an accepted entry: to its "parentUuid", else (after a
  // compaction) to any entry, else to the end of the chain.
  void advance(const schema::Entry& accepted);
  // The parent looked for is on no line before the entry that named it:
  // the chain goes on with any entry before that one, as after a
  // compaction. Claude Code writes hook progress lines whose parent it never
  // writes; ending the chain there would lose the whole conversation before.
  void pass_missing_parent();

 private:
  void want_uuid(std::string uuid);

  Kind kind_ = Kind::any;
  std::string uuid_;
  std::string needle_;
  std::optional<text::Finder> finder_;
};

class Chain {
 public:
  // Without `anchor` the first entry returned is the newest readable entry
  // that is not on a side chain; with one it is the entry whose uuid is the
  // anchor. Nothing is read yet. Owns `file` and closes it when dropped.
  // A plain value for one thread; it blocks on file reads.
  Chain(TranscriptFile file, std::optional<std::string> anchor);

  // The previous line of the file (see BackwardsLines::previous); the view
  // stays valid until the next call.
  std::optional<std::string_view> previous_line() { return lines_.previous(); }

  // The previous entry of the chain, or none at the start of the file, after
  // a read failure (logged as a warning on
  // "quillow_server::conversation::chain") or once the chain has ended.
  // Unreadable lines are skipped silently. While looking for a uuid, only
  // lines holding `"uuid":"<uuid>"` byte for byte are parsed; the entry with
  // that uuid is returned even on a side chain. A parent that no line before
  // the entry naming it carries (never written, or written after it) is
  // looked for back to the start of the file, once; the chain then goes on
  // with the newest readable entry before the one that named it that is not
  // on a side chain. It never loops. An anchor that no line carries gives
  // none.
  std::optional<schema::Entry> previous_entry();

 private:
  BackwardsLines lines_;
  Wanted wanted_;
  // Where the line of the entry whose parent is looked for begins; none
  // while looking for the anchor.
  std::optional<std::uint64_t> named_at_;
};

}  // namespace quillow_server::conversation
