/*
 * Builds a conversation page's chapter list in one pass over the agent marks and one over the
 * user's chapters, then reorders it by time. Agent marks are skipped when hidden and take their
 * renamed title when one exists; user chapters get an anchor only if their after-id is found in
 * `marks.anchors`. The final order comes from a precomputed key per chapter, so the chapters
 * themselves are moved only once.
 */
#include "chapters/chapters.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <tuple>
#include <utility>

namespace quillow_server::chapters {

std::vector<contract::Chapter> chapters_of(const claude_desktop::chapters::SessionChapters& edits,
                                           const conversation::marks::Marks& marks) {
  std::vector<contract::Chapter> list;
  // An upper bound: hidden marks only make the list shorter.
  list.reserve(marks.agent.size() + edits.user_chapters.size());
  for (const auto& mark : marks.agent) {
    if (edits.hidden.contains(mark.id)) continue;
    const auto rename = edits.renames.find(mark.id);
    list.push_back(contract::Chapter{
        .anchor =
            contract::ChapterAnchor{.at = mark.anchor.at, .message_id = mark.anchor.message_id},
        .id = mark.id,
        .kind = contract::ChapterKind::agent,
        .title = rename != edits.renames.end() ? rename->second : mark.title,
    });
  }
  for (const auto& chapter : edits.user_chapters) {
    std::optional<contract::ChapterAnchor> anchor;
    // A user chapter whose after-id is not in `marks.anchors` keeps no anchor and so sorts to the
    // end.
    if (const auto it = marks.anchors.find(chapter.after_id); it != marks.anchors.end()) {
      anchor = contract::ChapterAnchor{.at = it->second.at, .message_id = it->second.message_id};
    }
    list.push_back(contract::Chapter{.anchor = std::move(anchor),
                                     .id = chapter.id,
                                     .kind = contract::ChapterKind::user,
                                     .title = chapter.title});
  }
  // Zero or one chapter is already in order, so sorting is skipped.
  if (list.size() < 2) return list;

  // Keys once per chapter: (no anchor, "at" text, original position).
  struct Key {
    bool unanchored;
    std::string_view at;
    std::size_t position;
  };
  std::vector<std::pair<Key, std::size_t>> order;
  order.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& anchor = list[i].anchor;
    order.push_back(
        {Key{!anchor.has_value(), anchor ? std::string_view(anchor->at.text()) : "", i}, i});
  }
  // `false` sorts before `true`, so anchored chapters come first. Ending the key with the build
  // position makes every key unique, so this unstable sort gives a stable sort's result: two
  // chapters with equal "at" stay in build order, 0 before 1.
  std::ranges::sort(order, [](const auto& a, const auto& b) {
    return std::tie(a.first.unanchored, a.first.at, a.first.position) <
           std::tie(b.first.unanchored, b.first.at, b.first.position);
  });
  std::vector<contract::Chapter> sorted;
  sorted.reserve(list.size());
  // Each index appears once in `order`, so each chapter is moved out of `list` exactly once.
  for (const auto& [key, i] : order)
    sorted.push_back(std::move(list[i]));
  return sorted;
}

}  // namespace quillow_server::chapters
