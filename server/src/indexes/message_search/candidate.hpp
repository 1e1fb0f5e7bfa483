#pragma once

// What one transcript line that passed the byte pre-filter gives the message
// search index before the reading state is consulted: whether it is an entry
// of the main chain, the prompt id of a "user" entry, and, when it shows a
// message, its role, uuid, time and prose.
//
// Two readings give the same result for every line. `read` is the one the
// index uses: a single pass over the line that keeps only these members and
// applies every rule of the conversation view's strict entry reader to the
// whole line (well-formed JSON throughout, listed members once each and of
// their types, strings valid UTF-8, tool inputs fully checked, nesting up to
// 128 levels, only white space after the object). `read_strict` goes through
// that reader and the view's own conversion; it is kept as the reference the
// first is held to.

#include <string>
#include <string_view>

#include "contract/conversation.hpp"

namespace quillow_server::message_search::candidate {

struct Candidate {
  bool entry = false;  // a transcript entry that is not a side chain
  // A "user" entry: its "promptId", when it has one.
  bool user = false;
  bool has_prompt_id = false;
  std::string prompt_id;
  // It shows a message and has a valid "timestamp"; the members below are
  // set only then.
  bool shown = false;
  contract::MessageHitRole role{};
  std::string uuid;
  std::string at;    // the "timestamp" as written
  std::string text;  // the prose pieces joined with "\n"; empty for white space only

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Reads `line` (without its "\n") into `out`, reusing its strings' storage.
// Pure apart from a per-thread scratch buffer; any thread.
void read(std::string_view line, Candidate& out);

// The same through the conversation view's entry reader and conversion.
Candidate read_strict(std::string_view line);

}  // namespace quillow_server::message_search::candidate
