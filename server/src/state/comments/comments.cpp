#include "comments/comments.hpp"

#include <algorithm>
#include <utility>

#include "contract/parse_trimmed.hpp"

namespace quillow_server::comments {

using json_store::StoreError;

std::expected<Comments, json_store::IoError> Comments::open(
    const std::filesystem::path& scope_folder) {
  auto list = List::open(scope_folder);
  if (!list) return std::unexpected(std::move(list.error()));
  return Comments(std::move(*list));
}

std::expected<contract::Comment, StoreError> Comments::add(contract::ItemTarget target,
                                                           std::string_view body,
                                                           std::vector<contract::FileRef> files,
                                                           const contract::Timestamp& created_at) {
  auto trimmed = contract::parse_trimmed<contract::CommentBody>(body);
  if (!trimmed) return std::unexpected(StoreError::refused(std::move(trimmed.error())));
  contract::Comment comment{
      .body = std::move(*trimmed),
      .created_at = created_at,
      .edited_at = std::nullopt,
      .files = std::move(files),
      .id = json::Uuid::random_v4(),
      .resolved_at = std::nullopt,
      .target = std::move(target),
  };
  if (auto added = list_.add(comment); !added) {
    return std::unexpected(StoreError::from_io(std::move(added.error())));
  }
  return comment;
}

std::expected<contract::Comment, StoreError> Comments::change(const json::Uuid& id,
                                                              const contract::CommentChange& change,
                                                              const contract::Timestamp& now) {
  std::optional<contract::CommentBody> body;
  if (change.body) {
    auto trimmed = contract::parse_trimmed<contract::CommentBody>(change.body->text());
    if (!trimmed) return std::unexpected(StoreError::refused(std::move(trimmed.error())));
    body = std::move(*trimmed);
  }
  auto changed = list_.store().update_if(
      [&](json_store::RecordList<contract::Comment>& list) -> std::optional<contract::Comment> {
        auto found = std::find_if(list.items.begin(), list.items.end(),
                                  [&](const contract::Comment& c) { return c.id == id; });
        if (found == list.items.end()) return std::nullopt;
        contract::Comment comment = *found;
        if (body) {
          comment.body = *body;
          comment.edited_at = now;
        }
        if (change.resolved == true && !comment.resolved_at) comment.resolved_at = now;
        if (change.resolved == false) comment.resolved_at.reset();
        for (auto& item : list.items) {
          if (item.id == id) item = comment;
        }
        return comment;
      });
  if (!changed) return std::unexpected(StoreError::from_io(std::move(changed.error())));
  if (!changed->has_value()) return std::unexpected(StoreError::missing());
  return std::move(**changed);
}

}  // namespace quillow_server::comments
