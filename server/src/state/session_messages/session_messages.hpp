#pragma once

// The record of the last send of each comment into its Claude Desktop
// session, for one scope: "sent-comments.json" in the scope folder, a record
// list (json_store/records.hpp) under the member "messages". With no records
// the file reads exactly
//
//   {
//     "v": 1,
//     "messages": []
//   }
//
// Nothing ties it to the comments: a record may name a comment that no
// longer exists.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "contract/comments.hpp"
#include "json/uuid.hpp"
#include "json_store/io_error.hpp"
#include "json_store/records.hpp"

namespace quillow_server::json_store {

template <>
struct Record<contract::SessionMessage> {
  static constexpr std::string_view file = "sent-comments.json";
  static constexpr std::string_view member = "messages";
  static const json::Uuid& id(const contract::SessionMessage& m) { return m.comment_id; }
  static std::string_view order(const contract::SessionMessage& m) { return m.sent_at.text(); }
  static std::expected<contract::SessionMessage, json::Error> read(json::ValueSource& source) {
    return contract::read_from<contract::SessionMessage>(source);
  }
  static void write(const contract::SessionMessage& m, json::Writer& out) {
    contract::write(out, m);
  }
};

}  // namespace quillow_server::json_store

namespace quillow_server::session_messages {

class SessionMessages {
 public:
  using List = json_store::Records<contract::SessionMessage>;

  // Opens "sent-comments.json" in `scope_folder`; a missing file gives no
  // records and creates nothing. Errors as json_store::JsonStore::open.
  static std::expected<SessionMessages, json_store::IoError> open(
      const std::filesystem::path& scope_folder);

  // Every record, newest "sentAt" first (equal times in file order).
  std::vector<contract::SessionMessage> all() const { return list_.all(); }

  // The first record of `comment_id`, or none.
  std::optional<contract::SessionMessage> get(const json::Uuid& comment_id) const {
    return list_.get(comment_id);
  }

  // Removes every record of `comment_id` and rewrites the file.
  std::expected<void, json_store::IoError> remove(const json::Uuid& comment_id) {
    return list_.remove(comment_id);
  }

  // Records a send: removes every record of `comment_id` and appends
  // {comment_id, sent_at} at the end, as one change and one file write under
  // one hold of the store's lock, so a failed write leaves the earlier record
  // in place and no other change can come between. Returns the new record.
  std::expected<contract::SessionMessage, json_store::IoError> record(
      const json::Uuid& comment_id, const contract::Timestamp& sent_at);

 private:
  explicit SessionMessages(List list) : list_(std::move(list)) {}
  List list_;
};

}  // namespace quillow_server::session_messages
