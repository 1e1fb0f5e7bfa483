#include "artifact_ledger/ledger.hpp"

#include <algorithm>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>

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

// A URL's versions, latest first, stable. They arrive almost sorted (the
// transcript events come newest first; only Claude Desktop's listings come
// after them), and a URL has few, so inserting each in place is cheapest.
void sort_versions(std::vector<contract::ArtifactVersion>& versions) {
  for (std::size_t i = 1; i < versions.size(); ++i) {
    std::size_t j = i;
    while (j > 0 && versions[j - 1].at < versions[i].at)
      --j;
    if (j == i) continue;
    std::rotate(versions.begin() + static_cast<std::ptrdiff_t>(j),
                versions.begin() + static_cast<std::ptrdiff_t>(i),
                versions.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
}

}  // namespace

std::pair<const std::string, Ledger::Url>& Ledger::entry(std::string_view url) {
  auto it = urls_.find(url);
  if (it == urls_.end()) it = urls_.emplace(std::string(url), Url{}).first;
  return *it;
}

Ledger::Url& Ledger::url(std::string_view url) {
  return entry(url).second;
}

Ledger::Url& Ledger::listed(std::string_view url) {
  auto& [text, known] = entry(url);
  if (!known.listed) {
    known.listed = true;
    order_.emplace_back(&text, &known);
  }
  return known;
}

void Ledger::read_events(std::vector<event::ArtifactEvent> events,
                         const std::unordered_map<std::string, std::string>& session_ids,
                         const std::unordered_set<std::string>& other_scope_ids) {
  if (!other_scope_ids.empty()) {
    std::erase_if(events, [&](const event::ArtifactEvent& e) {
      return other_scope_ids.contains(e.session_id());
    });
  }
  const auto newest_first = latest_first(events.size(), [&](std::size_t i) -> std::string_view {
    return events[i].timestamp().text();
  });
  for (const std::uint32_t position : newest_first) {
    event::ArtifactEvent& e = events[position];
    if (auto* deleted = std::get_if<event::ArtifactEvent::Deleted>(&e.value)) {
      Url& known = url(deleted->url);
      if (!known.deletion) known.deletion = std::move(deleted->timestamp);
      continue;
    }
    auto& published = std::get<event::ArtifactEvent::Published>(e.value);
    std::optional<std::string> session;
    if (auto it = session_ids.find(published.session_id); it != session_ids.end()) {
      session = it->second;
    }
    Url& known = listed(published.url);
    if (published.title && !known.title) known.title = std::move(published.title);
    known.versions.push_back(contract::ArtifactVersion{std::move(published.timestamp),
                                                       std::move(session), published.seq});
  }
}

void Ledger::read_published(const std::vector<claude_desktop::read::PublishedListing>& listings) {
  for (const auto& listing : listings) {
    Url& known = listed(listing.url);
    if (!known.desktop || known.desktop->second < listing.updated) {
      known.desktop.emplace(listing.title, listing.updated);
    }
    const bool already = std::any_of(
        known.versions.begin(), known.versions.end(), [&](const contract::ArtifactVersion& v) {
          return v.session_id == listing.session_id || v.at == listing.updated;
        });
    if (!already) {
      known.versions.push_back(
          contract::ArtifactVersion{listing.updated, listing.session_id, std::nullopt});
    }
  }
}

contract::Artifact Ledger::artifact(const std::string& url,
                                    std::vector<contract::ArtifactVersion> versions) const {
  static const Url unknown;
  const auto it = urls_.find(url);
  return artifact(url, it == urls_.end() ? unknown : it->second, std::move(versions));
}

contract::Artifact Ledger::artifact(const std::string& url, const Url& known,
                                    std::vector<contract::ArtifactVersion> versions) const {
  sort_versions(versions);
  contract::Timestamp updated_at = versions.front().at;
  std::string title = known.desktop ? known.desktop->first : known.title ? *known.title : url;
  const bool deleted = known.deletion && *known.deletion > updated_at;
  return contract::Artifact{deleted, std::move(title), std::move(updated_at), url,
                            std::move(versions)};
}

std::vector<contract::Artifact> Ledger::into_artifacts() && {
  std::vector<contract::Artifact> built;
  built.reserve(order_.size());
  for (auto& [url, known] : order_)
    built.push_back(artifact(*url, *known, std::move(known->versions)));
  const auto newest_first = latest_first(
      built.size(), [&](std::size_t i) -> std::string_view { return built[i].updated_at.text(); });
  std::vector<contract::Artifact> out;
  out.reserve(built.size());
  for (const std::uint32_t position : newest_first)
    out.push_back(std::move(built[position]));
  return out;
}

}  // namespace quillow_server::artifact_history::ledger
