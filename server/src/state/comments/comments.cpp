/*
 * Builds and edits the scope's comments over the record list opened from the scope folder, turning
 * body checks into refused errors and write failures into io errors. `add` and `change` trim and
 * check a body before touching the store, so a refused body writes nothing; `change` then finds,
 * edits and rewrites inside one `update_if` hold, and an empty result from that hold becomes
 * missing.
 */
#include "comments/comments.hpp"

#include <algorithm>
#include <utility>

#include "contract/parse_trimmed.hpp"
#include "expected/expected.hpp"

namespace quillow_server::comments {

using json_store::StoreError;

std::expected<Comments, json_store::IoError> Comments::open(
    const std::filesystem::path& scope_folder) {
  VELQUIN_TRY_ASSIGN(auto list, List::open(scope_folder));
  return Comments(std::move(list));
}

std::expected<contract::Comment, StoreError> Comments::add(contract::ItemTarget target,
                                                           std::string_view body,
                                                           std::vector<contract::FileRef> files,
                                                           const contract::Timestamp& created_at) {
  // A body the trim check refuses becomes StoreError::refused here, before an id is drawn or the
  // list is touched.
  VELQUIN_TRY_ASSIGN(auto trimmed,
                     expected::transform_error(contract::parse_trimmed<contract::CommentBody>(body),
                                               StoreError::refused));
  contract::Comment comment{
      .body = std::move(trimmed),
      .created_at = created_at,
      .edited_at = std::nullopt,
      .files = std::move(files),
      .id = json::Uuid::random_v4(),
      .resolved_at = std::nullopt,
      .target = std::move(target),
  };
  VELQUIN_TRY(expected::transform_error(list_.add(comment), StoreError::from_io));
  return comment;
}

std::expected<contract::Comment, StoreError> Comments::change(const json::Uuid& id,
                                                              const contract::CommentChange& change,
                                                              const contract::Timestamp& now) {
  std::optional<contract::CommentBody> body;
  if (change.body) {
    // Checked outside the store's hold, so a refused body is reported even when no comment has
    // `id`.
    VELQUIN_TRY_ASSIGN(body,
                       expected::transform_error(
                           contract::parse_trimmed<contract::CommentBody>(change.body->text()),
                           StoreError::refused));
  }
  auto changed = list_.store().update_if(
      [&](json_store::RecordList<contract::Comment>& list) -> std::optional<contract::Comment> {
        auto found = std::find_if(list.items.begin(), list.items.end(),
                                  [&](const contract::Comment& c) { return c.id == id; });
        if (found == list.items.end()) return std::nullopt;
        // The first match is edited as a copy and then written over every entry with that id, so
        // duplicate entries end up identical.
        contract::Comment comment = *found;
        if (body) {
          comment.body = *body;
          comment.edited_at = now;
        }
        // Comparing with true and with false leaves an absent `resolved` untouched; true keeps an
        // earlier resolvedAt rather than moving it to `now`.
        if (change.resolved == true && !comment.resolved_at) comment.resolved_at = now;
        if (change.resolved == false) comment.resolved_at.reset();
        for (auto& item : list.items) {
          if (item.id == id) item = comment;
        }
        return comment;
      });
  VELQUIN_TRY_ASSIGN(auto found,
                     expected::transform_error(std::move(changed), StoreError::from_io));
  if (!found) return std::unexpected(StoreError::missing());
  return std::move(*found);
}

}  // namespace quillow_server::comments
