/*
 * Walks a session's chain backwards from its newest entry, collecting the entries that come after
 * each human prompt. It stops at the prompt whose trimmed text matches the sent text and converts
 * only that prompt's followers into messages.
 */
#include "conversation/reply.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "conversation/chain.hpp"
#include "conversation/messages.hpp"
#include "text/white_space.hpp"

namespace quillow_server::conversation::reply {

std::optional<std::string> prompt_text(const schema::Entry& entry) {
  if (!is_human_prompt(entry)) return std::nullopt;
  // queued_human_prompt only returns an attachment that carries a prompt, so the dereference
  // holds.
  if (const schema::Attachment* queued = queued_human_prompt(entry)) return *queued->prompt;
  if (!entry.message) return std::nullopt;
  const auto& content = entry.message->content;
  if (const auto* text = std::get_if<std::string>(&content)) return *text;
  std::string joined;
  bool first = true;
  // Non-string content is the block list; non-text blocks are skipped, and a list without text
  // blocks gives "".
  for (const auto& block : std::get<std::vector<schema::Block>>(content)) {
    if (const auto* text = std::get_if<schema::Block::Text>(&block.value)) {
      if (!first) joined += '\n';
      joined += text->text;
      first = false;
    }
  }
  return joined;
}

std::expected<std::optional<contract::SessionMessageReply>, std::error_code> read_reply(
    const std::filesystem::path& transcript, std::string_view sent_text,
    const contract::Timestamp& sent_at) {
  const std::string_view wanted = text::trim_white_space(sent_text);
  auto file = TranscriptFile::open(transcript);
  if (!file) return std::unexpected(file.error());
  Chain chain(std::move(*file), std::nullopt);
  bool latest = true;
  std::vector<schema::Entry> after;  // newest first
  while (auto entry = chain.previous_entry()) {
    const auto text = prompt_text(*entry);
    if (!text) {
      after.push_back(std::move(*entry));
      continue;
    }
    // Plain string comparison: a prompt with no timestamp, or one sorting before `sent_at`, ends
    // the whole search rather than being skipped.
    if (!entry->timestamp || *entry->timestamp < sent_at.text()) return std::nullopt;
    if (text::trim_white_space(*text) == wanted) {
      // `after` was gathered newest first; reversing gives file order, so the front message is the
      // one right after the prompt.
      std::reverse(after.begin(), after.end());
      auto messages = messages_of(std::move(after));
      contract::SessionMessageReply reply;
      reply.latest = latest;
      if (!messages.empty()) reply.message = std::move(messages.front());
      return reply;
    }
    // These entries answer a newer prompt, so they are dropped, and any later match is no longer
    // the newest prompt.
    after.clear();
    latest = false;
  }
  return std::nullopt;
}

}  // namespace quillow_server::conversation::reply
