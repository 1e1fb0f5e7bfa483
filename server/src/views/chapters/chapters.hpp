#pragma once

// One chapter list for a conversation page: the agent's chapter marks merged
// with the user's chapter edits from Claude Desktop.

#include <vector>

#include "claude_desktop/chapters.hpp"
#include "contract/conversation.hpp"
#include "conversation/marks.hpp"

namespace quillow_server::chapters {

// The agent marks (in mark order, hidden ones left out, renames applied),
// then the user chapters (stored order, anchored at their after-id's message
// when `marks.anchors` holds it); stably sorted with anchored chapters first
// in byte order of "at", chapters without anchor last. Renames and hidden ids
// apply to agent marks only. Pure; cannot fail.
std::vector<contract::Chapter> chapters_of(const claude_desktop::chapters::SessionChapters& edits,
                                           const conversation::marks::Marks& marks);

}  // namespace quillow_server::chapters
