#include "message_search/store.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <unordered_map>
#include <utility>

#include "contract/timestamp.hpp"
#include "conversation/messages.hpp"
#include "conversation/schema.hpp"
#include "message_search/candidate.hpp"
#include "message_search/prefilter.hpp"
#include "message_search/snippet.hpp"
#include "text/finder.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace quillow_server::message_search::store {
namespace {

// One message as the index holds it: its at, uuid, message id (unless it
// equals the uuid) and text one after the other in one block, its folded
// text (unless it equals the text) in another, where the folded texts of the
// same run of lines lie one after the other for a search to read front to
// back. The blocks are laid out by the collector of the file, outside the
// index lock, and handed to the index at commit.
// A valid timestamp ("YYYY-MM-DDTHH:MM:SS…") has digits at these places and
// fixed separators between them, so the number its digits make orders as its
// first 19 bytes do: comparing two such numbers orders most pairs of times
// without touching their texts.
std::uint64_t at_key_of(std::string_view at) {
  static constexpr std::array<std::size_t, 14> kDigits = {0, 1,  2,  3,  5,  6,  8,
                                                          9, 11, 12, 14, 15, 17, 18};
  std::uint64_t key = 0;
  for (const std::size_t i : kDigits) {
    const unsigned digit = i < at.size() ? static_cast<unsigned char>(at[i]) - '0' : 0;
    key = key * 10 + (digit < 10 ? digit : 0);
  }
  return key;
}

struct Laid {
  const char* blob = nullptr;
  std::uint64_t at_key = 0;  // at_key_of its at
  std::uint32_t at_len = 0;
  std::uint32_t uuid_len = 0;
  std::uint32_t message_id_len = 0;  // 0: the message id is the uuid
  std::uint32_t text_len = 0;
  const char* folded = nullptr;
  std::uint32_t folded_len = 0;
  contract::MessageHitRole role{};
};

class Stored {
 public:
  Stored(const Laid& m, std::uint32_t session, double created)
      : blob_(m.blob),
        folded_(m.folded),
        at_key_(m.at_key),
        at_len_(m.at_len),
        uuid_len_(m.uuid_len),
        message_id_len_(m.message_id_len),
        text_len_(m.text_len),
        folded_len_(m.folded_len),
        session_(session),
        own_message_id_(m.message_id_len != 0),
        role_(m.role),
        created_(created) {}

  std::string_view at() const { return {blob_, at_len_}; }
  std::string_view uuid() const { return {blob_ + at_len_, uuid_len_}; }
  std::string_view message_id() const {
    return own_message_id_ ? std::string_view(blob_ + at_len_ + uuid_len_, message_id_len_)
                           : uuid();
  }
  std::string_view text() const {
    return {blob_ + at_len_ + uuid_len_ + (own_message_id_ ? message_id_len_ : 0), text_len_};
  }
  std::string_view folded() const { return {folded_, folded_len_}; }
  // at_key_of(at()).
  std::uint64_t at_key() const { return at_key_; }
  std::uint32_t session() const { return session_; }
  void set_session(std::uint32_t session) { session_ = session; }
  contract::MessageHitRole role() const { return role_; }
  double created() const { return created_; }

 private:
  const char* blob_ = nullptr;
  const char* folded_ = nullptr;
  std::uint64_t at_key_ = 0;
  std::uint32_t at_len_ = 0;
  std::uint32_t uuid_len_ = 0;
  std::uint32_t message_id_len_ = 0;
  std::uint32_t text_len_ = 0;
  std::uint32_t folded_len_ = 0;
  std::uint32_t session_ = 0;
  bool own_message_id_ = false;
  contract::MessageHitRole role_{};
  double created_ = 0;
};

// The messages in slot order, in chunks of a fixed size: adding one never
// moves the others (one vector of a hundred thousand messages would copy
// them all, under the index lock, every time it grew).
class StoredList {
 public:
  const Stored& operator[](std::size_t i) const { return chunks_[i >> kChunkBits][i & kMask]; }
  Stored& operator[](std::size_t i) { return chunks_[i >> kChunkBits][i & kMask]; }
  std::size_t size() const { return size_; }

  void push_back(const Stored& m) {
    if ((size_ & kMask) == 0) {
      chunks_.emplace_back();
      chunks_.back().reserve(kMask + 1);
    }
    chunks_.back().push_back(m);
    ++size_;
  }

 private:
  static constexpr std::size_t kChunkBits = 12;
  static constexpr std::size_t kMask = (std::size_t{1} << kChunkBits) - 1;

  std::vector<std::vector<Stored>> chunks_;  // each full but the last, never reallocated
  std::size_t size_ = 0;
};

// Byte order of two texts (a prefix first), eight bytes at a time. A search
// compares the time of nearly every message with the worst one kept, and
// times share their first ten bytes or so: a library call per comparison
// would cost more than the scan of the message's text.
int compare_bytes(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= common; i += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  }
  for (; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Newest first; equal times by uuid ascending (uuids are unique, so the
// order is total).
bool ranks_before(const Stored& a, const Stored& b) {
  if (a.at_key() != b.at_key()) return a.at_key() > b.at_key();
  if (const int c = compare_bytes(a.at(), b.at()); c != 0) return c > 0;
  return compare_bytes(a.uuid(), b.uuid()) < 0;
}

bool same_message(const Stored& a, const Stored& b) {
  return a.session() == b.session() && a.message_id() == b.message_id();
}

// The best messages of distinct (session, message id) pairs seen so far, one
// more than a page holds so that "more" can be told. A match that cannot
// enter is dropped at once, so a very common term costs no sorting.
class TopMessages {
 public:
  static constexpr std::size_t capacity = max_hits + 1;

  explicit TopMessages(const StoredList& entries) : entries_(&entries) {}

  // False when `i` ranks after every message kept and the set is full: then
  // neither it nor any later message of its pair can change the result.
  bool may_enter(std::uint32_t i) const {
    return size_ < capacity || ranks_before(at(i), at(items_[worst_]));
  }

  void offer(std::uint32_t i) {
    for (std::size_t k = 0; k < size_; ++k) {
      if (!same_message(at(items_[k]), at(i))) continue;
      if (ranks_before(at(i), at(items_[k]))) {
        items_[k] = i;
        find_worst();
      }
      return;
    }
    if (size_ < capacity) {
      items_[size_++] = i;
      find_worst();
    } else if (ranks_before(at(i), at(items_[worst_]))) {
      items_[worst_] = i;
      find_worst();
    }
  }

  // The kept messages in rank order.
  std::vector<std::uint32_t> sorted() const {
    std::vector<std::uint32_t> out(items_.begin(), items_.begin() + static_cast<long>(size_));
    std::sort(out.begin(), out.end(),
              [this](std::uint32_t a, std::uint32_t b) { return ranks_before(at(a), at(b)); });
    return out;
  }

  std::size_t size() const { return size_; }
  std::uint32_t item(std::size_t k) const { return items_[k]; }

 private:
  const Stored& at(std::uint32_t i) const { return (*entries_)[i]; }
  void find_worst() {
    worst_ = 0;
    for (std::size_t k = 1; k < size_; ++k) {
      if (ranks_before(at(items_[worst_]), at(items_[k]))) worst_ = k;
    }
  }

  const StoredList* entries_;
  std::array<std::uint32_t, capacity> items_{};
  std::size_t size_ = 0;
  std::size_t worst_ = 0;
};

bool holds_all(std::string_view folded, const std::vector<text::Finder>& terms) {
  for (const text::Finder& term : terms) {
    if (!term.in(folded)) return false;
  }
  return true;
}

// The messages by "uuid": an open-addressing table of cells, each the slot
// number of a message in the message list and 32 bits of its uuid's hash,
// eight bytes per cell instead of a node per message. The uuid itself is only
// read from the message when the hash bits agree, and growing never touches
// the messages: a lookup of a new uuid (nearly every one on a first read)
// costs one cache miss instead of one per probed cell. Messages are never
// removed, and a replaced message keeps its slot and its uuid, so cells are
// only added.
class UuidTable {
 public:
  static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

  static std::uint32_t hash(std::string_view uuid) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(uuid));
  }

  // The slot of the message with `uuid` (whose hash() is `h`), or none.
  std::uint32_t find(std::string_view uuid, std::uint32_t h, const StoredList& entries) const {
    if (cells_.empty()) return none;
    for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
      const std::uint64_t cell = cells_[i];
      if (cell == empty) return none;
      const auto slot = static_cast<std::uint32_t>(cell);
      if (static_cast<std::uint32_t>(cell >> 32) == h && entries[slot].uuid() == uuid) return slot;
    }
  }

  // Starts fetching the cell where a lookup of hash `h` begins.
  void prefetch(std::uint32_t h) const {
    if (!cells_.empty()) __builtin_prefetch(&cells_[h & mask()]);
  }

  // Adds `slot` under its message's uuid, whose hash() is `h`. REQUIRES: that
  // uuid is not present.
  void add(std::uint32_t slot, std::uint32_t h) {
    if ((used_ + 1) * 4 > cells_.size() * 3) grow();
    place((std::uint64_t{h} << 32) | slot);
    ++used_;
  }

 private:
  static constexpr std::uint64_t empty = std::numeric_limits<std::uint64_t>::max();

  std::size_t mask() const { return cells_.size() - 1; }

  void place(std::uint64_t cell) {
    std::size_t i = static_cast<std::uint32_t>(cell >> 32) & mask();
    while (cells_[i] != empty)
      i = (i + 1) & mask();
    cells_[i] = cell;
  }

  void grow() {
    std::vector<std::uint64_t> old = std::move(cells_);
    cells_.assign(std::max<std::size_t>(64, old.size() * 2), empty);
    for (const std::uint64_t cell : old) {
      if (cell != empty) place(cell);
    }
  }

  std::vector<std::uint64_t> cells_;  // a power of two in size, at most 2^32
  std::size_t used_ = 0;
};

std::string file_stem(const std::string& path) {
  return text::utf8::lossy(std::filesystem::path(path).stem().native());
}

}  // namespace

namespace {

// A block of `bytes` bytes; none for none.
std::unique_ptr<char[]> block_of(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  return std::make_unique_for_overwrite<char[]>(bytes);
}

}  // namespace

// The texts of a run's messages are copied once, straight from the lines as
// read (still in the cache), into two blocks of their exact size, which the
// index takes over at commit: nothing is copied under the index lock.
struct CollectedProse {
  struct Row {
    const char* blob_at = nullptr;    // its at, uuid, message id and text, one after the other
    const char* folded_at = nullptr;  // its folded text (within the blob when it is the text)
    std::uint32_t at_len = 0;
    std::uint32_t uuid_len = 0;
    std::uint32_t message_id_len = 0;  // 0: the message id is the uuid
    std::uint32_t text_len = 0;
    std::uint32_t folded_len = 0;
    std::uint32_t hash = 0;    // UuidTable::hash of the uuid
    std::uint64_t at_key = 0;  // at_key_of its at
    contract::MessageHitRole role{};
  };

  // One message of a run: the line it comes from and its message id, unless
  // that is the line's uuid.
  struct Kept {
    const ReadCandidate* read = nullptr;
    std::string_view message_id;  // empty: the uuid
  };

  std::string session_id;
  double created = 0;
  std::vector<Row> rows;
  std::vector<std::unique_ptr<char[]>> blocks;

  // Lays out the messages of one run, in order.
  void add_run(const std::vector<Kept>& run) {
    std::size_t rest_bytes = 0;
    std::size_t folded_bytes = 0;
    for (const Kept& k : run) {
      const candidate::Candidate& p = k.read->line;
      rest_bytes += p.at.size() + p.uuid.size() + k.message_id.size() + p.text.size();
      if (k.read->folded != p.text) folded_bytes += k.read->folded.size();
    }
    std::unique_ptr<char[]> rest = block_of(rest_bytes);
    std::unique_ptr<char[]> folded = block_of(folded_bytes);
    char* r = rest.get();
    char* f = folded.get();
    const auto put = [](char*& to, std::string_view bytes) {
      if (!bytes.empty()) std::memcpy(to, bytes.data(), bytes.size());
      to += bytes.size();
    };
    for (const Kept& k : run) {
      const candidate::Candidate& p = k.read->line;
      Row row;
      row.blob_at = r;
      row.at_len = static_cast<std::uint32_t>(p.at.size());
      row.uuid_len = static_cast<std::uint32_t>(p.uuid.size());
      row.message_id_len = static_cast<std::uint32_t>(k.message_id.size());
      row.text_len = static_cast<std::uint32_t>(p.text.size());
      row.hash = UuidTable::hash(p.uuid);
      row.at_key = at_key_of(p.at);
      row.role = p.role;
      put(r, p.at);
      put(r, p.uuid);
      put(r, k.message_id);
      const char* text_at = r;
      put(r, p.text);
      const std::string& folded_text = k.read->folded;
      row.folded_len = static_cast<std::uint32_t>(folded_text.size());
      if (folded_text == p.text) {
        row.folded_at = text_at;
      } else {
        row.folded_at = f;
        put(f, folded_text);
      }
      rows.push_back(row);
    }
    if (rest) blocks.push_back(std::move(rest));
    if (folded) blocks.push_back(std::move(folded));
  }

  // A row's texts.
  static Laid laid(const Row& row) {
    Laid out;
    out.blob = row.blob_at;
    out.at_key = row.at_key;
    out.at_len = row.at_len;
    out.uuid_len = row.uuid_len;
    out.message_id_len = row.message_id_len;
    out.text_len = row.text_len;
    out.folded = row.folded_at;
    out.folded_len = row.folded_len;
    out.role = row.role;
    return out;
  }
};

struct MessageIndex::State {
  std::unordered_map<std::string, ProseReader> files;
  // The blocks the messages' texts lie in, as the collectors laid them out.
  std::vector<std::unique_ptr<char[]>> blocks;
  StoredList entries;
  UuidTable by_uuid;
  // Session ids by number. A deque: adding one never moves the others, so a
  // search can hold pointers to them after the lock is released.
  std::deque<std::string> sessions;
  std::unordered_map<std::string, std::uint32_t> session_numbers;

  std::uint32_t session_number(const std::string& session_id) {
    auto [it, added] =
        session_numbers.try_emplace(session_id, static_cast<std::uint32_t>(sessions.size()));
    if (added) sessions.push_back(session_id);
    return it->second;
  }
};

// ---------------------------------------------------------------------------
// Collecting.

ProseCollector::ProseCollector(MessageIndex& index, std::string path, ProseReader state,
                               double created)
    : index_(index),
      path_(std::move(path)),
      session_id_(file_stem(path_)),
      state_(std::move(state)),
      collected_(std::make_unique<CollectedProse>()),
      created_(created) {
  collected_->session_id = session_id_;
  collected_->created = created;
}

ProseCollector::~ProseCollector() = default;

std::vector<Indexed> ProseCollector::collected() const {
  std::vector<Indexed> out;
  const CollectedProse& c = *collected_;
  for (const CollectedProse::Row& row : c.rows) {
    const Laid m = CollectedProse::laid(row);
    const std::string_view blob(m.blob, m.at_len + m.uuid_len + m.message_id_len + m.text_len);
    Prose p;
    p.at = blob.substr(0, m.at_len);
    p.uuid = blob.substr(m.at_len, m.uuid_len);
    p.message_id =
        m.message_id_len == 0 ? p.uuid : blob.substr(m.at_len + m.uuid_len, m.message_id_len);
    p.text = blob.substr(m.at_len + m.uuid_len + m.message_id_len);
    p.role = m.role;
    out.push_back(
        Indexed{session_id_, std::move(p), std::string(m.folded, m.folded_len), created_});
  }
  return out;
}

namespace {

void read_line(std::string_view text, ReadCandidate& out) {
  candidate::read(text, out.line);
  out.folded.clear();
  if (out.line.shown && !out.line.text.empty()) fold::fold_into(out.line.text, out.folded);
}

// The reading state's step for one read line, in file order: the id of the
// message its prose belongs to, when it gives prose (a view into `line` or
// `state`, valid until either changes).
std::optional<std::string_view> step(const candidate::Candidate& line, ProseReader& state) {
  if (!line.entry) return std::nullopt;
  // A new prompt id opens a new turn: the conversation view starts a new
  // message there even when this entry shows nothing, so the model's next
  // entry must not join the reply before it.
  if (line.user && line.has_prompt_id && state.prompt_id != line.prompt_id) {
    state.prompt_id = line.prompt_id;
    state.run_uuid.reset();
  }
  if (!line.shown) return std::nullopt;
  std::string_view message_id = line.uuid;
  if (line.role == contract::MessageHitRole::user) {
    state.run_uuid.reset();
  } else {
    if (!state.run_uuid) state.run_uuid = line.uuid;
    message_id = *state.run_uuid;
  }
  if (line.text.empty()) return std::nullopt;
  return message_id;
}

// The candidate lines of a run as read, kept by the thread that reads from
// run to run and from file to file, so that their strings' storage is
// allocated once per thread rather than for every line or every file. Only
// the thread that called `read` touches it, apart from the pool's threads
// that fill its entries while that call waits for them (isolated, so none of
// them starts reading another file meanwhile).
std::vector<ReadCandidate>& read_scratch() {
  thread_local std::vector<ReadCandidate> read;
  return read;
}

// Gives back the storage of the first `used` readings that a very long line
// made grow.
void trim(std::vector<ReadCandidate>& read, std::size_t used) {
  constexpr std::size_t kKeptBytes = 1 << 20;
  for (std::size_t i = 0; i < used; ++i) {
    candidate::Candidate& line = read[i].line;
    if (line.text.capacity() > kKeptBytes) std::string().swap(line.text);
    if (read[i].folded.capacity() > kKeptBytes) std::string().swap(read[i].folded);
  }
}

// Runs with fewer candidate lines are read on the calling thread alone, as
// are all runs when the pool has one thread only.
constexpr std::size_t kParallelLines = 32;

}  // namespace

std::optional<Prose> ProseCollector::prose_of_line(std::string_view line, ProseReader& state) {
  if (!prefilter::may_hold_prose(line)) return std::nullopt;
  candidate::Candidate read;
  candidate::read(line, read);
  const auto message_id = step(read, state);
  if (!message_id) return std::nullopt;
  return Prose{read.uuid, std::string(*message_id), read.at, read.text, read.role};
}

void ProseCollector::read(std::string_view lines) {
  transcripts::tail::RunMarks marks(lines);
  read_marked(marks);
}

void ProseCollector::read_marked(transcripts::tail::RunMarks& marks) {
  std::vector<std::string_view>& candidates = candidates_;
  candidates.clear();
  prefilter::for_each_candidate(marks, [&](std::string_view line) { candidates.push_back(line); });
  std::vector<ReadCandidate>& read = read_scratch();
  if (read.size() < candidates.size()) read.resize(candidates.size());
  const auto read_range = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      read_line(candidates[i], read[i]);
  };
  if (candidates.size() < kParallelLines || tbb::this_task_arena::max_concurrency() == 1) {
    read_range(0, candidates.size());
  } else {
    // The lines are read in parallel and stepped through in order: a file
    // much larger than the others (a long session) is otherwise read by one
    // thread while the rest of the pool has nothing left to do. Isolated, so
    // that a thread waiting here never picks up another file's read (the
    // tail's read buffer is per thread).
    tbb::this_task_arena::isolate([&] {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, candidates.size(), 8),
                        [&](const tbb::blocked_range<std::size_t>& range) {
                          read_range(range.begin(), range.end());
                        });
    });
  }
  // The message ids that are not their line's uuid are copied aside: the
  // reading state they come from moves on with the next lines.
  std::vector<CollectedProse::Kept> kept;
  std::string ids;
  struct IdPlace {
    std::size_t kept = 0;
    std::size_t at = 0;
    std::size_t size = 0;
  };
  std::vector<IdPlace> id_places;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const candidate::Candidate& line = read[i].line;
    if (const auto message_id = step(line, state_)) {
      kept.push_back(CollectedProse::Kept{&read[i], {}});
      if (*message_id != line.uuid) {
        id_places.push_back(IdPlace{kept.size() - 1, ids.size(), message_id->size()});
        ids.append(*message_id);
      }
    }
  }
  for (const IdPlace& place : id_places)
    kept[place.kept].message_id = std::string_view(ids).substr(place.at, place.size);
  collected_->add_run(kept);
  trim(read, candidates.size());
}

bool ProseCollector::keep() && {
  index_.commit(path_, std::move(state_), *collected_);
  return false;
}

// ---------------------------------------------------------------------------
// The index.

MessageIndex::MessageIndex(std::size_t parallel_from)
    : parallel_from_(parallel_from),
      state_(std::make_unique<sync::SharedMutex<State>>("message index lock")) {}

MessageIndex::~MessageIndex() = default;

std::unique_ptr<transcripts::tail::LineReader> MessageIndex::reader(
    const transcripts::tail::ReadStart& start) {
  std::string path = start.path.native();
  ProseReader taken;
  {
    auto state = state_->write();
    if (auto node = state->files.extract(path)) taken = std::move(node.mapped());
  }
  // A read from the start (a new file, one that shrank or was replaced, one
  // whose last read failed) must not continue a run of what came before.
  if (start.offset == 0) taken = ProseReader{};
  return std::make_unique<ProseCollector>(*this, std::move(path), std::move(taken), start.created);
}

void MessageIndex::commit(const std::string& path, ProseReader reading, CollectedProse& collected) {
  // The rows were laid out while their lines were read: under the lock each
  // is only looked up and appended.
  const std::vector<CollectedProse::Row>& rows = collected.rows;
  auto state = state_->write();
  state->files.insert_or_assign(path, std::move(reading));
  if (rows.empty()) return;
  const std::uint32_t session = state->session_number(collected.session_id);
  // The uuid table is far larger than the caches: its cells are fetched a
  // few messages ahead.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < rows.size() && i < kAhead; ++i)
    state->by_uuid.prefetch(rows[i].hash);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i + kAhead < rows.size()) state->by_uuid.prefetch(rows[i + kAhead].hash);
    const Stored record(CollectedProse::laid(rows[i]), session, collected.created);
    const std::uint32_t h = rows[i].hash;
    const std::uint32_t found = state->by_uuid.find(record.uuid(), h, state->entries);
    if (found != UuidTable::none) {
      // Same uuid, same slot: the table needs no change.
      if (state->entries[found].created() > record.created()) state->entries[found] = record;
      continue;
    }
    const auto slot = static_cast<std::uint32_t>(state->entries.size());
    state->entries.push_back(record);
    state->by_uuid.add(slot, h);
  }
  for (auto& block : collected.blocks)
    state->blocks.push_back(std::move(block));
  collected.blocks.clear();
}

std::size_t MessageIndex::size() const {
  return state_->read()->entries.size();
}

SearchResult MessageIndex::search(
    const fold::Query& query,
    const std::function<bool(std::string_view session_id)>& in_scope) const {
  if (query.terms.empty()) return {};
  // The longest term first: it is the likeliest to be rare and end the test.
  std::vector<text::Finder> terms(query.terms.begin(), query.terms.end());
  std::stable_sort(terms.begin(), terms.end(), [](const text::Finder& a, const text::Finder& b) {
    return a.term().size() > b.term().size();
  });

  // The caller's `in_scope` may take locks of its own, so it is asked with
  // the index lock released: the session ids are taken first (they never
  // change once added), and a session added before the scan counts as out
  // of scope, as if the search had come first.
  std::vector<const std::string*> session_ids;
  {
    auto state = state_->read();
    session_ids.reserve(state->sessions.size());
    for (const std::string& id : state->sessions)
      session_ids.push_back(&id);
  }
  std::vector<char> scoped(session_ids.size());
  for (std::size_t i = 0; i < scoped.size(); ++i)
    scoped[i] = in_scope(*session_ids[i]) ? 1 : 0;

  auto state = state_->read();
  const StoredList& entries = state->entries;
  auto scan = [&](TopMessages& top, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const Stored& m = entries[i];
      if (m.session() >= scoped.size() || scoped[m.session()] == 0) continue;
      const auto index = static_cast<std::uint32_t>(i);
      if (!top.may_enter(index)) continue;
      if (holds_all(m.folded(), terms)) top.offer(index);
    }
  };

  TopMessages top(entries);
  if (entries.size() < parallel_from_) {
    scan(top, 0, entries.size());
  } else {
    tbb::enumerable_thread_specific<TopMessages> local([&entries] { return TopMessages(entries); });
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, entries.size(), 4096),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        scan(local.local(), range.begin(), range.end());
                      });
    // Each pair's best message is among the best of the part it lies in.
    for (const TopMessages& part : local) {
      for (std::size_t k = 0; k < part.size(); ++k)
        top.offer(part.item(k));
    }
  }

  SearchResult result;
  const std::vector<std::uint32_t> order = top.sorted();
  result.more = order.size() > max_hits;
  const std::size_t shown = std::min(order.size(), max_hits);
  result.hits.reserve(shown);
  for (std::size_t k = 0; k < shown; ++k) {
    const Stored& m = entries[order[k]];
    // Every term occurs in a matched message; an empty range is the fallback
    // the snippet can still cut.
    const fold::MatchRange range = query.first_match(m.folded()).value_or(fold::MatchRange{});
    result.hits.push_back(Hit{state->sessions[m.session()], std::string(m.message_id()),
                              std::string(m.at()), snippet::snippet(m.text(), range), m.role()});
  }
  return result;
}

}  // namespace quillow_server::message_search::store
