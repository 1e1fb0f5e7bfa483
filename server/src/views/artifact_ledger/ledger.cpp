#include "artifact_ledger/ledger.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <compare>
#include <cstdint>
#include <cstring>

#include "json/writer.hpp"

namespace quillow_server::artifact_history::ledger {
namespace {

// A time text prepared for many comparisons: the sorts compare each text
// about log2(n) times, and a timestamp (24 bytes) fits in three words.
// Zero-padded big-endian words compared in turn, then the lengths, order
// texts exactly as a byte-by-byte comparison does (a text that is a prefix
// of another is the lesser either way). Longer texts compare as text.
class TimeKey {
 public:
  explicit TimeKey(std::string_view text) : text_(text), fits_(text.size() <= sizeof words_) {
    if (!fits_) return;
    char bytes[sizeof words_] = {};
    std::memcpy(bytes, text.data(), text.size());
    for (std::size_t i = 0; i < 3; ++i) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i * 8, 8);
      words_[i] = std::endian::native == std::endian::little ? std::byteswap(word) : word;
    }
  }

  friend std::strong_ordering operator<=>(const TimeKey& a, const TimeKey& b) {
    if (!a.fits_ || !b.fits_) return a.text_ <=> b.text_;
    for (std::size_t i = 0; i < 3; ++i) {
      if (a.words_[i] != b.words_[i]) return a.words_[i] <=> b.words_[i];
    }
    return a.text_.size() <=> b.text_.size();
  }

 private:
  std::string_view text_;
  bool fits_;
  std::uint64_t words_[3] = {};
};

// Whether time text `a` is later than `b`, byte by byte. The times this
// system writes are 24 bytes: those are compared a word at a time in place
// (big-endian words order as their bytes do) instead of calling memcmp;
// the sorts call it often enough that it is always inlined.
[[gnu::always_inline]] inline bool later(std::string_view a, std::string_view b) {
  constexpr std::size_t words = 3;
  if (a.size() != words * 8 || b.size() != words * 8) return a > b;
  for (std::size_t i = 0; i < words; ++i) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a.data() + i * 8, 8);
    std::memcpy(&y, b.data() + i * 8, 8);
    if (x == y) continue;
    if constexpr (std::endian::native == std::endian::little) {
      x = std::byteswap(x);
      y = std::byteswap(y);
    }
    return x > y;
  }
  return false;
}

// Positions 0..n-1 ordered by their times, latest first; equal times keep
// their order (a stable sort of the positions themselves).
template <class TimeOf>
std::vector<std::uint32_t> latest_first(std::size_t n, TimeOf time_of) {
  struct Keyed {
    TimeKey key;
    std::uint32_t position;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    keyed.push_back({TimeKey(time_of(i)), static_cast<std::uint32_t>(i)});
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    const auto order = a.key <=> b.key;
    return order != 0 ? order > 0 : a.position < b.position;
  });
  std::vector<std::uint32_t> positions;
  positions.reserve(n);
  for (const Keyed& k : keyed)
    positions.push_back(k.position);
  return positions;
}

// Whether a version published at `a_at` with sequence number `a_seq` is
// newer than one at `b_at` with `b_seq`: the later time, and of equal times
// the later publication, which has the greater number (one without a number,
// a listing's, counts as the earlier).
[[gnu::always_inline]] inline bool newer(std::string_view a_at, std::optional<std::int64_t> a_seq,
                                         std::string_view b_at, std::optional<std::int64_t> b_seq) {
  if (later(a_at, b_at)) return true;
  if (a_at != b_at) return false;
  return a_seq > b_seq;  // an empty optional is less than any number
}

// A URL's versions, newest first (see newer), stable. A URL has few, so
// inserting each in place is cheapest; a long list is merge-sorted.
// Transcripts are written in time order, so the versions mostly arrive
// oldest first: the list is reversed before the insertions (which then move
// little), and an element goes before the equal ones that followed it in the
// list.
template <class T, class AtOf, class SeqOf>
void sort_versions(std::vector<T>& versions, AtOf at_of, SeqOf seq_of) {
  const auto first = [&](const T& a, const T& b) {
    return newer(at_of(a), seq_of(a), at_of(b), seq_of(b));
  };
  if (versions.size() > 32) {
    std::stable_sort(versions.begin(), versions.end(), first);
    return;
  }
  std::reverse(versions.begin(), versions.end());
  for (std::size_t i = 1; i < versions.size(); ++i) {
    std::size_t j = i;
    while (j > 0 && !first(versions[j - 1], versions[i]))
      --j;
    if (j == i) continue;
    std::rotate(versions.begin() + static_cast<std::ptrdiff_t>(j),
                versions.begin() + static_cast<std::ptrdiff_t>(i),
                versions.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
}

}  // namespace

Ledger::Version::Version(const contract::Timestamp& at, std::string_view text,
                         const std::string* session_id, bool plain_session,
                         std::optional<std::int64_t> version)
    : session(session_id), seq(version), plain_session_(plain_session), time_(&at) {
  if (text.size() > kept) return;
  in_place_ = true;
  size_ = static_cast<std::uint8_t>(text.size());
  std::memcpy(bytes_, text.data(), text.size());
}

std::string_view Ledger::Version::at() const {
  return in_place_ ? std::string_view(bytes_, size_) : std::string_view(time_->text());
}

Ledger::Entry& Ledger::entry(std::string_view url) {
  auto it = urls_.find(url);
  if (it == urls_.end()) it = urls_.emplace(url, Url{}).first;
  return *it;
}

Ledger::Url& Ledger::listed(std::string_view url) {
  Entry& found = entry(url);
  if (!found.second.listed) {
    found.second.listed = true;
    order_.push_back(&found);
  }
  return found.second;
}

// Folding the events in newest first comes down to: a URL's versions in the
// history's order (the final sort by time and number is stable, so equal
// ones keep that order), its title from the newest titled publication (the
// greatest time, then the greatest number; the earliest of equal ones), its
// deletion time the greatest, and the URLs that
// get their first version here placed by their newest publication (the
// earliest of equal times first). So the events are read in the history's
// order, one after the other, and only the new URLs are sorted.
void Ledger::read_events(event::Events events,
                         const std::unordered_map<std::string, std::string>& session_ids,
                         const std::unordered_set<std::string>& other_scope_ids) {
  const unsigned read = ++reads_;
  const std::vector<event::ArtifactEvent>& held = *events_.emplace_back(std::move(events));
  struct Kept {
    Entry* entry = nullptr;  // none: the event is left out
    const std::string* session = nullptr;
    bool plain_session = true;  // the session id needs no escape in JSON
  };
  std::vector<Kept> kept(held.size());
  // Room for a URL per few events, so the map seldom grows on the way.
  urls_.reserve(urls_.size() + held.size() / 4);

  // The URLs' entries by the numbers the history gave them: each URL's text
  // is looked up once per read instead of once per event.
  std::vector<Entry*> numbered;
  const auto entry_of = [&](const event::ArtifactEvent& e) -> Entry& {
    const std::uint32_t number = e.url_number;
    if (number == 0) return entry(e.url());
    if (number >= numbered.size()) numbered.resize(number + std::size_t{1}, nullptr);
    Entry*& slot = numbered[number];
    if (slot == nullptr) slot = &entry(e.url());
    return *slot;
  };

  // The history keeps each transcript's events together, so an event's
  // session is mostly the one before's and its look-ups are reused; the
  // history's numbers tell so without reading the texts.
  const std::string* last = nullptr;
  std::uint32_t last_number = 0;
  const std::string* session = nullptr;
  bool plain_session = true;
  bool other = false;
  for (std::size_t i = 0; i < held.size(); ++i) {
    const event::ArtifactEvent& e = held[i];
    const std::uint32_t number = e.session_number;
    const bool same = number != 0 ? number == last_number
                                  : last != nullptr && last_number == 0 && *last == e.session_id();
    if (!same) {
      const std::string& cli = e.session_id();
      last = &cli;
      last_number = number;
      other = other_scope_ids.contains(cli);
      const auto it = session_ids.find(cli);
      session = it == session_ids.end() ? nullptr : &it->second;
      plain_session = session == nullptr || json::needs_no_escape(*session);
    }
    if (other) continue;
    Entry& found = entry_of(e);
    Url& known = found.second;
    if (known.read != read) {
      known.read = read;
      known.incoming = 0;
      known.fresh = false;
      known.titled = false;
    }
    if (std::holds_alternative<event::ArtifactEvent::Published>(e.value)) ++known.incoming;
    kept[i] = Kept{&found, session, plain_session};
  }

  std::vector<Entry*> fresh;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (kept[i].entry == nullptr) continue;
    Url& known = kept[i].entry->second;
    if (const auto* deletion = std::get_if<event::ArtifactEvent::Deleted>(&held[i].value)) {
      if (known.deletion == nullptr || *known.deletion < deletion->timestamp)
        known.deletion = &deletion->timestamp;
      continue;
    }
    const auto& published = std::get<event::ArtifactEvent::Published>(held[i].value);
    if (known.incoming != 0) {
      known.versions.reserve(known.versions.size() + known.incoming);
      known.incoming = 0;
    }
    const std::size_t index = known.versions.size();
    if (!known.listed) {
      known.listed = true;
      known.fresh = true;
      known.newest = index;
      known.newest_position = i;
      fresh.push_back(kept[i].entry);
    } else if (known.fresh && later(held[i].time_text(), known.versions[known.newest].at())) {
      known.newest = index;
      known.newest_position = i;
    }
    if (published.title && (known.title == nullptr ||
                            (known.titled && newer(held[i].time_text(), published.seq,
                                                   known.versions[known.title_version].at(),
                                                   known.versions[known.title_version].seq)))) {
      known.title = &*published.title;
      known.titled = true;
      known.title_version = index;
    }
    known.versions.emplace_back(published.timestamp, held[i].time_text(), kept[i].session,
                                kept[i].plain_session, published.seq);
    count_version_text(known.versions.back());
  }

  std::sort(fresh.begin(), fresh.end(), [](const Entry* a, const Entry* b) {
    const Url& x = a->second;
    const Url& y = b->second;
    const auto order = x.versions[x.newest].at() <=> y.versions[y.newest].at();
    return order != 0 ? order > 0 : x.newest_position < y.newest_position;
  });
  order_.insert(order_.end(), fresh.begin(), fresh.end());
}

void Ledger::read_published(const std::vector<claude_desktop::read::PublishedListing>& listings) {
  for (const auto& listing : listings) {
    Url& known = listed(listing.url);
    if (known.desktop == nullptr || known.desktop->updated < listing.updated) {
      known.desktop = &listing;
    }
    const bool already =
        std::any_of(known.versions.begin(), known.versions.end(), [&](const Version& v) {
          return (v.session != nullptr && *v.session == listing.session_id) ||
                 v.at() == listing.updated.text();
        });
    if (!already) {
      known.versions.emplace_back(listing.updated, listing.updated.text(), &listing.session_id,
                                  json::needs_no_escape(listing.session_id), std::nullopt);
      count_version_text(known.versions.back());
    }
  }
}

void Ledger::count_version_text(const Version& v) {
  // Names, punctuation and number of one version with room to spare, its
  // time and session id as they are.
  version_text_ += 80 + v.at().size() + (v.session != nullptr ? v.session->size() : 0);
}

bool Ledger::deleted(const Url& known) {
  return known.deletion != nullptr && known.deletion->text() > known.versions.front().at();
}

std::vector<Ledger::Entry*> Ledger::finish() {
  for (Entry* found : order_) {
    sort_versions(
        found->second.versions, [](const Version& v) { return v.at(); },
        [](const Version& v) { return v.seq; });
  }
  const auto newest_first = latest_first(order_.size(), [&](std::size_t i) -> std::string_view {
    return order_[i]->second.versions.front().at();
  });
  std::vector<Entry*> out;
  out.reserve(order_.size());
  for (const std::uint32_t position : newest_first)
    out.push_back(order_[position]);
  return out;
}

contract::Artifact Ledger::artifact(const Entry& found) {
  const auto& [url, known] = found;
  std::vector<contract::ArtifactVersion> versions;
  versions.reserve(known.versions.size());
  for (const Version& v : known.versions) {
    std::optional<std::string> session;
    if (v.session != nullptr) session = *v.session;
    versions.push_back(contract::ArtifactVersion{v.time(), std::move(session), v.seq});
  }
  std::string title(known.desktop ? std::string_view(known.desktop->title)
                    : known.title ? std::string_view(*known.title)
                                  : url);
  return contract::Artifact{deleted(known), std::move(title), known.versions.front().time(),
                            std::string(url), std::move(versions)};
}

contract::Artifact Ledger::artifact(const std::string& url,
                                    std::vector<contract::ArtifactVersion> versions) const {
  sort_versions(
      versions, [](const contract::ArtifactVersion& v) -> std::string_view { return v.at.text(); },
      [](const contract::ArtifactVersion& v) { return v.version; });
  const auto it = urls_.find(url);
  const Url* known = it == urls_.end() ? nullptr : &it->second;
  std::string title = known && known->desktop ? known->desktop->title
                      : known && known->title ? *known->title
                                              : url;
  contract::Timestamp updated_at = versions.front().at;
  const bool deleted = known && known->deletion && *known->deletion > updated_at;
  return contract::Artifact{deleted, std::move(title), std::move(updated_at), url,
                            std::move(versions)};
}

std::vector<contract::Artifact> Ledger::into_artifacts() && {
  std::vector<contract::Artifact> out;
  const std::vector<Entry*> finished = finish();
  out.reserve(finished.size());
  for (const Entry* found : finished)
    out.push_back(artifact(*found));
  return out;
}

void Ledger::write_artifacts(json::Writer& out) && {
  out.begin_array();
  for (const Entry* found : finish()) {
    const auto& [url, known] = *found;
    out.begin_object();
    out.key("deleted");
    out.boolean(deleted(known));
    out.key("title");
    out.string(known.desktop ? std::string_view(known.desktop->title)
               : known.title ? std::string_view(*known.title)
                             : url);
    out.key("updatedAt");
    out.string(known.versions.front().at());
    out.key("url");
    out.string(url);
    out.key("versions");
    write_versions(out.raw_value(), known.versions);
    out.end_object();
  }
  out.end_array();
}

// A large scope has thousands of versions: each is written in one step
// when its session id needs no escape (its time never does: it is a
// contract::Timestamp), with the writer's own steps otherwise, which give
// the same text.
void Ledger::write_versions(std::string& text, const std::vector<Version>& versions) {
  text += '[';
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const Version& v = versions[i];
    if (i != 0) text += ',';
    const std::string_view at = v.at();
    const std::string_view session = v.session != nullptr ? *v.session : std::string_view();
    if (v.plain_session()) {
      constexpr std::string_view open = R"({"at":")";
      constexpr std::string_view session_name = R"(","sessionId":)";
      constexpr std::string_view version_name = R"(,"version":)";
      constexpr std::string_view null = "null";
      char number[24];
      std::string_view seq = null;
      if (v.seq)
        seq = std::string_view(number, std::to_chars(number, number + sizeof number, *v.seq).ptr);
      const std::size_t size = open.size() + at.size() + session_name.size() +
                               (v.session != nullptr ? session.size() + 2 : null.size()) +
                               version_name.size() + seq.size() + 1;
      json::append_with(text, size, [&](char* out) {
        const auto put = [&out](std::string_view piece) {
          std::memcpy(out, piece.data(), piece.size());
          out += piece.size();
        };
        put(open);
        if (at.size() == 24) {
          std::memcpy(out, at.data(), 24);  // the usual time: a fixed copy
          out += 24;
        } else {
          put(at);
        }
        put(session_name);
        if (v.session != nullptr) {
          *out++ = '"';
          put(session);
          *out++ = '"';
        } else {
          put(null);
        }
        put(version_name);
        put(seq);
        *out = '}';
      });
      continue;
    }
    text += R"({"at":)";
    json::write_string(text, at);
    text += R"(,"sessionId":)";
    if (v.session != nullptr) {
      json::write_string(text, session);
    } else {
      text += "null";
    }
    text += R"(,"version":)";
    if (v.seq) {
      json::write_i64(text, *v.seq);
    } else {
      text += "null";
    }
    text += '}';
  }
  text += ']';
}

std::size_t Ledger::text_size_hint() const {
  // Names, punctuation and times of one artifact with room to spare, its
  // title and URL as they are; its versions as counted when they came.
  std::size_t size = 16;
  for (const Entry* found : order_) {
    const auto& [url, known] = *found;
    const std::size_t title = known.desktop ? known.desktop->title.size()
                              : known.title ? known.title->size()
                                            : url.size();
    size += 160 + title + url.size();
  }
  return size + version_text_;
}

}  // namespace quillow_server::artifact_history::ledger
