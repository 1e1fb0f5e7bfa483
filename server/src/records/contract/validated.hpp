#pragma once

// Every validated string of the contract: the constrained texts that the API,
// the change events and the store files carry. Each is a type of its own,
// made only through `T::try_from(text)` (see validated_string.hpp for the
// order of the tests, the error texts, comparison and hashing). Types that
// share a rule behave identically but do not mix. `Timestamp` lives in
// timestamp.hpp and is included here, so this header gives all of them.
//
// Patterns are matched by hand-written code that reads the text once without
// recursion: a data URL may be hundreds of megabytes. Each rule keeps its
// pattern's text verbatim for the error message.

#include <cstddef>
#include <string_view>

#include "contract/timestamp.hpp"
#include "contract/validated_string.hpp"

namespace quillow_server::contract {
namespace detail {

// Names of boards and layouts.
struct NameRule {
  static constexpr std::size_t max_length = 100;
  static constexpr std::size_t min_length = 1;
};

// Comment bodies.
struct CommentBodyRule {
  static constexpr std::size_t max_length = 5000;
  static constexpr std::size_t min_length = 1;
};

// Any text that is not empty.
struct NonEmptyRule {
  static constexpr std::size_t min_length = 1;
};

// The message search's query text; may be empty.
struct SearchTextRule {
  static constexpr std::size_t max_length = 200;
};

// No "/" and at least one character other than ".".
struct FileNameRule {
  static constexpr std::size_t max_length = 255;
  static std::string_view pattern_text();
  static bool matches(std::string_view text);
};

// A SHA-256 digest in lower-case hexadecimal.
struct FileDigestRule {
  static std::string_view pattern_text();
  static bool matches(std::string_view text);
};

// "local_" and a lower-case UUID.
struct SessionIdRule {
  static std::string_view pattern_text();
  static bool matches(std::string_view text);
};

// The account UUID, "/", the organisation UUID, in lower case.
struct ScopeRule {
  static std::string_view pattern_text();
  static bool matches(std::string_view text);
};

// "data:", and ";base64" just before the first comma.
struct Base64DataUrlRule {
  static std::string_view pattern_text();
  static bool matches(std::string_view text);
};

// Begins with "data:".
struct DataUrlRule {
  static std::string_view pattern_text();
  static bool matches(std::string_view text);
};

// 1 to 128 ASCII letters, digits, "_" or "-".
struct BoardFileIdRule {
  static std::string_view pattern_text();
  static bool matches(std::string_view text);
};

// A path inside the web app: begins with "/".
struct ShownPathRule {
  static constexpr std::size_t max_length = 2000;
  static std::string_view pattern_text();
  static bool matches(std::string_view text);
};

// Begins with "https://".
struct HttpsUrlRule {
  static std::string_view pattern_text();
  static bool matches(std::string_view text);
};

// An artifact's address on Claude's web host (see host.hpp).
struct ArtifactUrlRule {
  static std::string_view pattern_text();
  static bool matches(std::string_view text);
};

}  // namespace detail

// Member "name" of Layout, LayoutCreate and LayoutChange.
class LayoutName final : public detail::Validated<LayoutName, detail::NameRule> {
 public:
  using Validated::Validated;
};

// Member "name" of Board.
class BoardName final : public detail::Validated<BoardName, detail::NameRule> {
 public:
  using Validated::Validated;
};

// Member "name" of BoardNameRequest.
class BoardNameRequestName final
    : public detail::Validated<BoardNameRequestName, detail::NameRule> {
 public:
  using Validated::Validated;
};

// Member "body" of Comment.
class CommentBody final : public detail::Validated<CommentBody, detail::CommentBodyRule> {
 public:
  using Validated::Validated;
};

// Member "body" of NewComment.
class NewCommentBody final : public detail::Validated<NewCommentBody, detail::CommentBodyRule> {
 public:
  using Validated::Validated;
};

// Member "body" of CommentChange.
class CommentChangeBody final
    : public detail::Validated<CommentChangeBody, detail::CommentBodyRule> {
 public:
  using Validated::Validated;
};

// Member "label" of TicketLink.
class TicketLinkLabel final : public detail::Validated<TicketLinkLabel, detail::NonEmptyRule> {
 public:
  using Validated::Validated;
};

// Path parameter "messageId" of the session message routes.
class SessionMessageParamsMessageId final
    : public detail::Validated<SessionMessageParamsMessageId, detail::NonEmptyRule> {
 public:
  using Validated::Validated;
};

// Query parameter "q" of the message search.
class MessageSearchQueryQ final
    : public detail::Validated<MessageSearchQueryQ, detail::SearchTextRule> {
 public:
  using Validated::Validated;
};

// Member "name" of FileRef and NewFile; path parameter "name" of the file route.
class FileName final : public detail::Validated<FileName, detail::FileNameRule> {
 public:
  using Validated::Validated;
};

// Member "id" of FileRef; path parameter "id" of the file route; the digest
// of a stored attachment.
class FileRefId final : public detail::Validated<FileRefId, detail::FileDigestRule> {
 public:
  using Validated::Validated;
};

// A local Claude Code session: ItemTarget's session id, SeenRequest's
// "sessionIds", MessageHit's and SessionStartedEvent's "sessionId", path
// parameter "id" of the session routes.
class SessionId final : public detail::Validated<SessionId, detail::SessionIdRule> {
 public:
  using Validated::Validated;
};

// Query parameter "scope" of every scoped route.
class ScopeQueryScope final : public detail::Validated<ScopeQueryScope, detail::ScopeRule> {
 public:
  using Validated::Validated;
};

// Query parameter "scope" of the message search.
class MessageSearchQueryScope final
    : public detail::Validated<MessageSearchQueryScope, detail::ScopeRule> {
 public:
  using Validated::Validated;
};

// Member "data" of NewFile. Only the head is tested; the Base64 after the
// comma is decoded (and checked) by the attachment store.
class NewFileData final : public detail::Validated<NewFileData, detail::Base64DataUrlRule> {
 public:
  using Validated::Validated;
};

// Member "dataURL" of BoardFile.
class BoardFileDataUrl final : public detail::Validated<BoardFileDataUrl, detail::DataUrlRule> {
 public:
  using Validated::Validated;
};

// Member "id" of BoardFile.
class BoardFileId final : public detail::Validated<BoardFileId, detail::BoardFileIdRule> {
 public:
  using Validated::Validated;
};

// Path parameter "fileId" of the board file route.
class BoardFileParamsFileId final
    : public detail::Validated<BoardFileParamsFileId, detail::BoardFileIdRule> {
 public:
  using Validated::Validated;
};

// Member "shown" of Layout, LayoutCreate and LayoutSave.
class LayoutShown final : public detail::Validated<LayoutShown, detail::ShownPathRule> {
 public:
  using Validated::Validated;
};

// Member "url" of TicketLink.
class TicketLinkUrl final : public detail::Validated<TicketLinkUrl, detail::HttpsUrlRule> {
 public:
  using Validated::Validated;
};

// Member "url" of ItemTarget's artifact variant; artifact addresses read from
// transcripts.
class ArtifactUrl final : public detail::Validated<ArtifactUrl, detail::ArtifactUrlRule> {
 public:
  using Validated::Validated;
};

}  // namespace quillow_server::contract
