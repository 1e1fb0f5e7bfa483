#pragma once

// The message search index: the prose of every person's prompt and every
// reply of the model found in Claude Code's transcripts, in memory, searched
// without regard to letter case.
//
// The transcript tail feeds it (it is a LinesIndex): each read of a file gets
// a ProseCollector, which picks the prose out of the new lines without any
// lock and commits it in `keep`. Nothing is persisted; messages are never
// removed (a deleted transcript's messages stay until the process ends).
//
// Lock: "message index lock", a read-write lock. `reader` and `keep` take it
// for writing, briefly; `search` takes it for reading while it scans. No
// other lock is taken while it is held, and no caller's code runs under it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/conversation.hpp"
#include "message_search/candidate.hpp"
#include "message_search/fold.hpp"
#include "sync/poison.hpp"
#include "transcripts/lines_index.hpp"

namespace quillow_server::message_search::store {

// Hits a search returns at most.
inline constexpr std::size_t max_hits = 30;

// The reading state of one transcript between its reads.
struct ProseReader {
  // The "uuid" of the first assistant entry of the current run of the
  // model's entries: the id under which the conversation view shows the
  // whole reply. Absent at the start of a file and after every prompt.
  std::optional<std::string> run_uuid;
  // The "promptId" of the last "user" entry that had one. A new one starts a
  // new turn, so it ends the current run even when its entry shows nothing
  // (a slash command, "<command-name>…"): the conversation view starts a new
  // message there too.
  std::optional<std::string> prompt_id;

  friend bool operator==(const ProseReader&, const ProseReader&) = default;
};

// The prose one transcript line gives.
struct Prose {
  std::string uuid;        // the entry's "uuid"
  std::string message_id;  // the conversation message it belongs to
  std::string at;          // the entry's "timestamp", a valid contract::Timestamp text
  std::string text;        // the prose pieces joined with "\n", untrimmed
  contract::MessageHitRole role{};

  friend bool operator==(const Prose&, const Prose&) = default;
};

// One indexed message.
struct Indexed {
  std::string session_id;  // Claude Code session id: the transcript's file stem
  Prose prose;
  std::string folded;  // fold::fold(prose.text)
  double created = 0;  // the transcript's creation time (ms), from its ReadStart
};

// One search hit.
struct Hit {
  std::string session_id;  // Claude Code session id
  std::string message_id;
  std::string at;
  contract::Snippet snippet;
  contract::MessageHitRole role{};

  friend bool operator==(const Hit&, const Hit&) = default;
};

struct SearchResult {
  std::vector<Hit> hits;  // at most max_hits, newest first
  bool more = false;      // more than max_hits distinct messages matched

  friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

class MessageIndex;
// The messages a collector found, laid out as the index will hold them.
struct CollectedProse;

// A candidate line as read, with its prose folded when it will be kept.
struct ReadCandidate {
  candidate::Candidate line;
  std::string folded;
};

// The reader of one read of one transcript (owned by the tail while it reads).
class ProseCollector final : public transcripts::tail::LineReader {
 public:
  ProseCollector(MessageIndex& index, std::string path, ProseReader state, double created);
  ~ProseCollector() override;

  // Collects the prose of each line of the run; takes no lock. A run with
  // many candidate lines has them read in parallel on the oneTBB pool (in an
  // isolated region) and applied in order.
  void read(std::string_view lines) override;
  // The same, with the run's candidate lines taken from its shared marker
  // pass.
  void read_marked(transcripts::tail::RunMarks& marks) override;

  // Commits the collected messages and puts the reading state back (takes
  // the write lock, only to look up the messages' uuids and append them: the
  // messages are laid out beforehand). Where the index already holds an entry's "uuid" from a
  // file created no later than this one, the stored message stays: the
  // earliest-created copy of a message wins. Always false: the index never
  // reports a change.
  bool keep() && override;

  // The prose of one line (without its "\n"), updating `state`: none for a
  // line that fails the byte pre-filter, does not parse as a transcript
  // entry, is a side chain, shows nothing in the conversation, has no valid
  // "timestamp", or whose prose is empty or white space. Pure apart from
  // `state`.
  static std::optional<Prose> prose_of_line(std::string_view line, ProseReader& state);

  // The messages collected so far, in file order.
  std::vector<Indexed> collected() const;

 private:
  MessageIndex& index_;
  const std::string path_;
  const std::string session_id_;
  ProseReader state_;
  std::unique_ptr<CollectedProse> collected_;
  // Reused from run to run: the candidate lines.
  std::vector<std::string_view> candidates_;
  const double created_;
};

class MessageIndex final : public transcripts::tail::LinesIndex {
 public:
  // Searches scan on the calling thread below this many messages, and split
  // the scan over the oneTBB pool from there on.
  static constexpr std::size_t default_parallel_from = 32 * 1024;

  explicit MessageIndex(std::size_t parallel_from = default_parallel_from);
  ~MessageIndex() override;
  MessageIndex(const MessageIndex&) = delete;
  MessageIndex& operator=(const MessageIndex&) = delete;

  // Takes the path's reading state out of the index (write lock) and returns
  // its collector; a read from offset 0 starts with a fresh state.
  std::unique_ptr<transcripts::tail::LineReader> reader(
      const transcripts::tail::ReadStart& start) override;

  // The messages whose session `in_scope` accepts (asked once per session)
  // and whose folded prose holds every term of `query` as a substring; newest
  // first ("at" descending, then "uuid" ascending, both as bytes), one per
  // (session, message id) pair, at most 30, with a snippet around the first
  // match. A query without terms gives nothing without taking the lock.
  // `in_scope` is called without the lock held (it may take locks of its
  // own); a session first indexed after it was asked is left out. Takes the
  // read lock briefly to list the sessions, then for the scan; large indexes
  // are scanned in parallel on the oneTBB pool.
  SearchResult search(const fold::Query& query,
                      const std::function<bool(std::string_view session_id)>& in_scope) const;

  // The number of messages held (read lock).
  std::size_t size() const;

 private:
  friend class ProseCollector;
  struct State;

  void commit(const std::string& path, ProseReader state, CollectedProse& collected);

  const std::size_t parallel_from_;
  std::unique_ptr<sync::SharedMutex<State>> state_;
};

}  // namespace quillow_server::message_search::store
