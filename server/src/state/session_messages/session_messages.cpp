/*
 * Opens the scope's sent-comments record list and records sends, dropping any earlier record of
 * the same comment and appending the new one inside a single store update.
 */
#include "session_messages/session_messages.hpp"

#include "expected/expected.hpp"

#include <utility>

namespace quillow_server::session_messages {

std::expected<SessionMessages, json_store::IoError> SessionMessages::open(
    const std::filesystem::path& scope_folder) {
  VELQUIN_TRY_ASSIGN(auto list, List::open(scope_folder));
  return SessionMessages(std::move(list));
}

std::expected<contract::SessionMessage, json_store::IoError> SessionMessages::record(
    const json::Uuid& comment_id, const contract::Timestamp& sent_at) {
  // The record is built before the update so that the same value can be returned once the write
  // succeeds.
  contract::SessionMessage sent{.comment_id = comment_id, .sent_at = sent_at};
  auto recorded = list_.store().update([&](json_store::RecordList<contract::SessionMessage>& list) {
    // After this erase and push_back, the comment has exactly one record, and it is last in file
    // order.
    std::erase_if(list.items,
                  [&](const contract::SessionMessage& m) { return m.comment_id == comment_id; });
    list.items.push_back(sent);
  });
  VELQUIN_TRY(std::move(recorded));
  return sent;
}

}  // namespace quillow_server::session_messages
