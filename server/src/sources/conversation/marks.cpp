#include "conversation/marks.hpp"

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "conversation/backwards_lines.hpp"
#include "conversation/chain.hpp"
#include "conversation/messages.hpp"
#include "conversation/needle_lines.hpp"
#include "conversation/schema.hpp"
#include "conversation/transcript_file.hpp"

namespace quillow_server::conversation::marks {
namespace {

constexpr std::string_view kMarkTool = "mcp__ccd_session__mark_chapter";
constexpr std::string_view kQuotedMarkTool = "\"mcp__ccd_session__mark_chapter\"";

bool contains(std::string_view haystack, std::string_view needle) {
  return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

struct MarkCall {
  std::string id;
  std::string title;
};

// A line of interest: its entry, the after-ids it matches (in requested
// order) and its mark calls.
struct Found {
  std::string uuid;
  std::vector<std::size_t> matched;  // indexes into after_ids
  std::vector<MarkCall> calls;
};

class Scanner {
 public:
  explicit Scanner(std::span<const std::string> after_ids) : after_ids_(after_ids) {
    needles_.emplace_back(kQuotedMarkTool);
    for (const auto& id : after_ids)
      needles_.push_back("\"" + id + "\"");
  }

  void line(std::string_view line) {
    if (!std::any_of(needles_.begin(), needles_.end(),
                     [&](const std::string& n) { return contains(line, n); })) {
      return;
    }
    auto entry = schema::read_entry(line);
    if (!entry || entry->is_sidechain) return;
    const std::vector<schema::Block>* blocks = nullptr;
    if (entry->message) blocks = std::get_if<std::vector<schema::Block>>(&entry->message->content);
    Found found{entry->uuid, {}, {}};
    for (std::size_t i = 0; i < after_ids_.size(); ++i) {
      const std::string& id = after_ids_[i];
      bool matched = id == entry->uuid;
      if (!matched && blocks != nullptr) {
        matched = std::any_of(blocks->begin(), blocks->end(), [&](const schema::Block& b) {
          const auto* use = std::get_if<schema::Block::ToolUse>(&b.value);
          return use != nullptr && use->id == id;
        });
      }
      if (matched) found.matched.push_back(i);
    }
    if (blocks != nullptr) {
      for (const auto& block : *blocks) {
        const auto* use = std::get_if<schema::Block::ToolUse>(&block.value);
        if (use == nullptr || use->name != kMarkTool) continue;
        const json::Value* title = use->input_member("title");
        found.calls.push_back(
            MarkCall{use->id, title != nullptr && title->is_string() ? title->as_string() : ""});
      }
    }
    if (!found.matched.empty() || !found.calls.empty()) found_.push_back(std::move(found));
  }

  std::vector<Found> take() && { return std::move(found_); }

  const std::vector<std::string>& needles() const { return needles_; }

 private:
  std::span<const std::string> after_ids_;
  std::vector<std::string> needles_;
  std::vector<Found> found_;
};

std::expected<std::vector<Found>, std::error_code> scan(const std::filesystem::path& transcript,
                                                        std::span<const std::string> after_ids) {
  Scanner scanner(after_ids);
  auto read = for_each_line_with(transcript, scanner.needles(),
                                 [&](std::string_view line) { scanner.line(line); });
  if (!read) return std::unexpected(read.error());
  return std::move(scanner).take();
}

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The walk from one marked entry back to the human prompt of its turn.
struct Walk {
  Wanted wanted;
  std::vector<schema::Entry> turn;  // newest first
  // Where the line of the entry whose parent is looked for begins; none
  // while looking for the marked entry itself.
  std::optional<std::uint64_t> named_at;
  bool done = false;
};

// Walks back from several entries at once. Each walk follows the chain
// rules exactly as its own backwards read from the end of the file would,
// but all of them share one read of the file, so many marks in a long
// transcript cost about one pass instead of one pass each. A walk whose
// parent is on no line goes on, as the chain does, before the entry that
// named it: once a pass reaches the start of the file, the walks left
// waiting so share the next pass, which begins at the latest of those
// entries and takes up each walk as it passes its entry.
class Walks {
 public:
  explicit Walks(const std::vector<std::string>& uuids) {
    for (const auto& uuid : uuids)
      walks_.push_back(Walk{Wanted(uuid), {}, std::nullopt, false});
    for (std::size_t i = 0; i < walks_.size(); ++i)
      index(i);
    active_ = walks_.size();
  }

  bool active() const { return active_ > 0 || !waiting_.empty(); }

  // The pass has reached the start of the file. Walks still looking for a
  // parent wait to go on before the entry that named it; every other walk
  // has nothing more to find. Returns where the next pass begins, or none
  // when no walk goes on.
  std::optional<std::uint64_t> next_pass() {
    // Walks still waiting had no line before their entry.
    for (const std::size_t i : waiting_)
      walks_[i].done = true;
    waiting_.clear();
    for (std::size_t i = 0; i < walks_.size(); ++i) {
      Walk& walk = walks_[i];
      if (walk.done) continue;
      unindex(i);
      if (walk.wanted.kind() == Wanted::Kind::by_uuid && walk.named_at) {
        walk.wanted.pass_missing_parent();
        waiting_.push_back(i);
      } else {
        walk.done = true;
      }
    }
    active_ = 0;
    if (waiting_.empty()) return std::nullopt;
    // Latest entry last, taken up first.
    std::sort(waiting_.begin(), waiting_.end(), [&](std::size_t a, std::size_t b) {
      return *walks_[a].named_at < *walks_[b].named_at;
    });
    return *walks_[waiting_.back()].named_at;
  }

  // One line of the file, which begins at `start`; lines come last first.
  void line(std::string_view line, std::uint64_t start) {
    while (!waiting_.empty() && *walks_[waiting_.back()].named_at > start) {
      const std::size_t i = waiting_.back();
      waiting_.pop_back();
      walks_[i].named_at.reset();
      index(i);
      ++active_;
    }
    candidates_.assign(any_.begin(), any_.end());
    find_uuid_members(line);
    for (const std::size_t i : odd_) {
      if (walks_[i].wanted.may_accept(line)) candidates_.push_back(i);
    }
    if (candidates_.empty()) return;
    auto entry = schema::read_entry(line);
    if (!entry) return;
    std::sort(candidates_.begin(), candidates_.end());
    candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());
    accepted_.clear();
    for (const std::size_t i : candidates_) {
      if (walks_[i].wanted.accepts(*entry)) accepted_.push_back(i);
    }
    for (const std::size_t i : accepted_) {
      unindex(i);
      Walk& walk = walks_[i];
      walk.turn.push_back(*entry);
      walk.wanted.advance(*entry);
      walk.named_at.reset();
      if (is_human_prompt(*entry) || walk.wanted.kind() == Wanted::Kind::finished) {
        walk.done = true;
        --active_;
      } else {
        if (walk.wanted.kind() == Wanted::Kind::by_uuid) walk.named_at = start;
        index(i);
      }
    }
  }

  // The anchor of each walk, in the order of the uuids given.
  std::vector<std::optional<Anchor>> anchors() && {
    std::vector<std::optional<Anchor>> out;
    for (auto& walk : walks_) {
      std::reverse(walk.turn.begin(), walk.turn.end());
      auto messages = messages_of(std::move(walk.turn));
      if (messages.empty()) {
        out.emplace_back();
      } else {
        out.push_back(Anchor{std::move(messages.back().id), std::move(messages.back().at)});
      }
    }
    return out;
  }

 private:
  static constexpr std::string_view kUuidMember = "\"uuid\":\"";

  // Each `"uuid":"<value>"` of the line whose value a walk looks for: the
  // same lines that the walk's own needle would find.
  void find_uuid_members(std::string_view line) {
    if (by_uuid_.empty()) return;
    std::size_t from = 0;
    for (;;) {
      const void* hit =
          ::memmem(line.data() + from, line.size() - from, kUuidMember.data(), kUuidMember.size());
      if (hit == nullptr) return;
      const std::size_t start = static_cast<const char*>(hit) - line.data() + kUuidMember.size();
      const std::size_t end = line.find('"', start);
      if (end == std::string_view::npos) return;
      if (auto it = by_uuid_.find(line.substr(start, end - start)); it != by_uuid_.end()) {
        candidates_.insert(candidates_.end(), it->second.begin(), it->second.end());
      }
      from = start;
    }
  }

  void index(std::size_t i) {
    const Wanted& wanted = walks_[i].wanted;
    if (wanted.kind() == Wanted::Kind::any) {
      any_.push_back(i);
    } else if (wanted.uuid().find('"') != std::string::npos) {
      // Such a uuid cannot be told from the member's text; test the needle.
      odd_.push_back(i);
    } else {
      by_uuid_[wanted.uuid()].push_back(i);
    }
  }

  void unindex(std::size_t i) {
    std::erase(any_, i);
    std::erase(odd_, i);
    const Wanted& wanted = walks_[i].wanted;
    if (wanted.kind() != Wanted::Kind::by_uuid) return;
    if (auto it = by_uuid_.find(wanted.uuid()); it != by_uuid_.end()) {
      std::erase(it->second, i);
      if (it->second.empty()) by_uuid_.erase(it);
    }
  }

  std::vector<Walk> walks_;
  std::size_t active_ = 0;
  std::vector<std::size_t> any_;
  std::vector<std::size_t> odd_;
  std::vector<std::size_t> waiting_;  // by the start of their entry's line
  std::unordered_map<std::string, std::vector<std::size_t>, StringHash, std::equal_to<>> by_uuid_;
  std::vector<std::size_t> candidates_;
  std::vector<std::size_t> accepted_;
};

// The anchor of each entry: the last message of its turn, from the turn's
// human prompt up to that entry, or none when the turn shows nothing.
std::expected<std::vector<std::optional<Anchor>>, std::error_code> anchors_of(
    const std::filesystem::path& transcript, const std::vector<std::string>& uuids) {
  if (uuids.empty()) return std::vector<std::optional<Anchor>>{};
  auto file = TranscriptFile::open(transcript);
  if (!file) return std::unexpected(file.error());
  BackwardsLines lines(std::move(*file));
  Walks walks(uuids);
  while (walks.active()) {
    auto line = lines.previous();
    if (line) {
      walks.line(*line, lines.line_start());
      continue;
    }
    if (lines.failed()) break;
    auto from = walks.next_pass();
    if (!from) break;
    lines.rewind_to(*from);
  }
  return std::move(walks).anchors();
}

}  // namespace

std::expected<Marks, std::error_code> read_marks(const std::filesystem::path& transcript,
                                                 std::span<const std::string> after_ids) {
  auto found = scan(transcript, after_ids);
  if (!found) return std::unexpected(found.error());
  std::vector<std::string> uuids;
  std::unordered_map<std::string, std::size_t> walk_of;
  for (const auto& record : *found) {
    if (walk_of.emplace(record.uuid, uuids.size()).second) uuids.push_back(record.uuid);
  }
  auto anchors = anchors_of(transcript, uuids);
  if (!anchors) return std::unexpected(anchors.error());
  Marks marks;
  for (auto& record : *found) {
    const auto& found_anchor = (*anchors)[walk_of.at(record.uuid)];
    if (!found_anchor) continue;
    const Anchor& anchor = *found_anchor;
    for (const std::size_t i : record.matched)
      marks.anchors.insert_or_assign(after_ids[i], anchor);
    for (auto& call : record.calls) {
      std::erase_if(marks.agent, [&](const AgentMark& m) { return m.id == call.id; });
      marks.agent.push_back(AgentMark{std::move(call.id), std::move(call.title), anchor});
    }
  }
  return marks;
}

}  // namespace quillow_server::conversation::marks
