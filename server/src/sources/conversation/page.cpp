#include "conversation/page.hpp"

#include <algorithm>
#include <utility>

#include "conversation/chain.hpp"
#include "conversation/messages.hpp"

namespace quillow_server::conversation {

std::expected<contract::ConversationPage, std::error_code> read_page(
    const std::filesystem::path& transcript, const std::optional<std::string>& before,
    std::size_t prompt_count) {
  auto file = TranscriptFile::open(transcript);
  if (!file) return std::unexpected(file.error());
  Chain chain(std::move(*file), before);
  std::vector<schema::Entry> entries;  // newest first
  std::optional<std::string> earlier;
  std::size_t prompts = 0;
  while (auto entry = chain.previous_entry()) {
    const bool prompt = is_human_prompt(*entry);
    entries.push_back(std::move(*entry));
    if (prompt && ++prompts == prompt_count) {
      // The cursor names the entry the chain goes on with: the oldest
      // prompt's parent, or, when no line carries that parent, the entry
      // the chain takes after the break. Finding out reads on to that
      // entry; a cursor naming the missing parent would give an empty page.
      if (entries.back().parent_uuid) {
        if (auto next = chain.previous_entry()) earlier = std::move(next->uuid);
      }
      break;
    }
  }
  std::reverse(entries.begin(), entries.end());
  contract::ConversationPage page;
  page.earlier = std::move(earlier);
  page.messages = messages_of(std::move(entries));
  return page;
}

}  // namespace quillow_server::conversation
