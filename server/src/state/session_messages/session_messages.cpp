#include "session_messages/session_messages.hpp"

#include <utility>

namespace quillow_server::session_messages {

std::expected<SessionMessages, json_store::IoError> SessionMessages::open(
    const std::filesystem::path& scope_folder) {
  auto list = List::open(scope_folder);
  if (!list) return std::unexpected(std::move(list.error()));
  return SessionMessages(std::move(*list));
}

std::expected<contract::SessionMessage, json_store::IoError> SessionMessages::record(
    const json::Uuid& comment_id, const contract::Timestamp& sent_at) {
  contract::SessionMessage sent{.comment_id = comment_id, .sent_at = sent_at};
  auto recorded = list_.store().update([&](json_store::RecordList<contract::SessionMessage>& list) {
    std::erase_if(list.items,
                  [&](const contract::SessionMessage& m) { return m.comment_id == comment_id; });
    list.items.push_back(sent);
  });
  if (!recorded) return std::unexpected(std::move(recorded.error()));
  return sent;
}

}  // namespace quillow_server::session_messages
