// Reading route parameters, and the error values of request reading. Bodies
// and query strings are covered case by case by the golden vectors
// (golden/requests.json and the other files).

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/query.hpp"
#include "contract/request_readers.hpp"

namespace quillow_server::contract {
namespace {

using Params = std::vector<std::pair<std::string_view, std::string_view>>;

// This is the canonical lowercase hyphenated form that every accepted UUID form must read back as.
constexpr std::string_view kUuid = "6f1c0e2a-4b7d-4c1e-9a3b-2d5e8f7a9c01";
constexpr std::string_view kSession = "local_0123abcd-0000-4000-8000-00000000000a";
// The session pattern admits only lowercase hex, so an upper-case session id is refused with this
// text.
constexpr std::string_view kSessionPattern =
    "doesn't match pattern \"^local_[0-9a-f]{8}-(?:[0-9a-f]{4}-){3}[0-9a-f]{12}$\"";

// Upper case, braces, bare 32 hex digits and the urn prefix are all accepted, and to_string always
// gives the form in kUuid.
TEST(PathReading, UuidParametersInEveryFormReadAsOneUuid) {
  for (std::string_view form :
       {"6F1C0E2A-4B7D-4C1E-9A3B-2D5E8F7A9C01", "{6f1c0e2a-4b7d-4c1e-9a3b-2d5e8f7a9c01}",
        "6f1c0e2a4b7d4c1e9a3b2d5e8f7a9c01", "urn:uuid:6f1c0e2a-4b7d-4c1e-9a3b-2d5e8f7a9c01"}) {
    SCOPED_TRACE(form);
    const Params params{{"id", form}};
    auto board = read_path<BoardIdParams>(params);
    ASSERT_TRUE(board.has_value()) << board.error().text();
    EXPECT_EQ(board->id.to_string(), kUuid);
    // Comments and layouts share the reader.
    auto comment = read_path<CommentIdParams>(params);
    ASSERT_TRUE(comment.has_value());
    EXPECT_EQ(comment->id, board->id);
  }
}

TEST(PathReading, AFailingUuidIsAParameterValueError) {
  const Params params{{"id", "nope"}};
  auto read = read_path<LayoutIdParams>(params);
  ASSERT_FALSE(read.has_value());
  const auto* value = std::get_if<error::PathError::ParameterValue>(&read.error().error);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->name, "id");
  EXPECT_EQ(value->value, "nope");
  // The first character of "nope" is reported at position 1.
  EXPECT_EQ(value->message, "UUID parsing failed: invalid character: found `n` at 1");

  // fileId "f1" is valid, so the bad id alone decides the error, and it is again a ParameterValue
  // naming id.
  const Params file{{"id", "x"}, {"fileId", "f1"}};
  auto board_file = read_path<BoardFileParams>(file);
  ASSERT_FALSE(board_file.has_value());
  const auto* file_value = std::get_if<error::PathError::ParameterValue>(&board_file.error().error);
  ASSERT_NE(file_value, nullptr);
  EXPECT_EQ(file_value->name, "id");
  EXPECT_EQ(file_value->value, "x");
}

TEST(PathReading, ValidatedParametersFailWithTheConversionText) {
  struct Case {
    const char* name;
    // Each case reads through a function that turns success into one comparable string, so the
    // written-back record and the error message share the want field.
    std::expected<std::string, error::PathError> (*read)(const Params&);
    Params params;
    std::string want;  // the record written back, or the error's message
  };
  auto session = [](const Params& p) -> std::expected<std::string, error::PathError> {
    auto r = read_path<SessionIdParams>(p);
    if (!r) return std::unexpected(r.error());
    return r->id.text();
  };
  auto message = [](const Params& p) -> std::expected<std::string, error::PathError> {
    auto r = read_path<SessionMessageParams>(p);
    if (!r) return std::unexpected(r.error());
    return r->id.text() + " " + r->message_id.text();
  };
  auto file = [](const Params& p) -> std::expected<std::string, error::PathError> {
    auto r = read_path<FileRef>(p);
    if (!r) return std::unexpected(r.error());
    // to_compact writes the FileRef back as compact JSON, so a success compares against the record
    // text.
    return to_compact(*r);
  };
  auto board_file = [](const Params& p) -> std::expected<std::string, error::PathError> {
    auto r = read_path<BoardFileParams>(p);
    if (!r) return std::unexpected(r.error());
    // fileId is printed before id, so the output order does not follow the order of the parameters
    // as given.
    return r->file_id.text() + " " + r->id.to_string();
  };
  const std::string hex(64, 'a');
  const std::string upper_hex(64, 'A');
  const std::vector<Case> cases = {
      {"session id", session, {{"id", kSession}}, std::string(kSession)},
      {"session id in upper case",
       session,
       {{"id", "local_0123ABCD-0000-4000-8000-00000000000A"}},
       std::string(kSessionPattern)},
      {"message",
       message,
       {{"id", kSession}, {"messageId", "m-1"}},
       std::string(kSession) + " m-1"},
      {"empty message id",
       message,
       {{"id", kSession}, {"messageId", ""}},
       "shorter than 1 characters"},
      {"file",
       file,
       {{"id", hex}, {"name", "a b.txt"}},
       "{\"id\":\"" + hex + "\",\"name\":\"a b.txt\"}"},
      {"file named ..",
       file,
       {{"id", hex}, {"name", ".."}},
       "doesn't match pattern \"^[^/]*[^/.][^/]*$\""},
      {"file digest in upper case",
       file,
       {{"id", upper_hex}, {"name", "a"}},
       "doesn't match pattern \"^[0-9a-f]{64}$\""},
      {"board file, route order",
       board_file,
       {{"id", kUuid}, {"fileId", "img_1"}},
       "img_1 " + std::string(kUuid)},
      {"board file id with a dot",
       board_file,
       {{"id", kUuid}, {"fileId", "a.png"}},
       "doesn't match pattern \"^[\\w-]{1,128}$\""},
      // The router gives exactly the route's parameters; the readers are
      // complete on their own all the same.
      {"missing parameter, first in declaration order", board_file, {}, "missing field `fileId`"},
      {"undeclared parameter",
       board_file,
       {{"x", "1"}},
       "unknown field `x`, expected `fileId` or `id`"},
      {"repeated parameter", session, {{"id", kSession}, {"id", "y"}}, "duplicate field `id`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = c.read(c.params);
    // For these readers, the error text is exactly the conversion or field message, with no path
    // prefix.
    const std::string text = got ? *got : got.error().text();
    EXPECT_EQ(text, c.want);
    if (!got) {
      // Conversion and field errors use the plain string alternative of PathError, unlike the
      // ParameterValue alternative used for a failing UUID.
      EXPECT_TRUE(std::holds_alternative<std::string>(got.error().error));
    }
  }
}

TEST(BodyReading, ErrorsCarryKindPathAndPosition) {
  auto syntax = from_body<ReplyPinRequest>("{\n  \"pinned\": tru}");
  ASSERT_FALSE(syntax.has_value());
  EXPECT_EQ(syntax.error().kind, error::BodyError::Kind::syntax);
  EXPECT_EQ(syntax.error().message, "expected ident");
  EXPECT_EQ(syntax.error().line, 2u);
  // A syntax error still carries the path of the member where it happened.
  EXPECT_EQ(error::path_text(syntax.error().path), "pinned");
  EXPECT_EQ(syntax.error().text(), "pinned: expected ident at line 2 column 16");

  // The "x" in the array is refused as a session id, which is a data error located by a member
  // segment followed by an index segment.
  auto data = from_body<SeenRequest>(R"({"sessionIds":["x"]})");
  ASSERT_FALSE(data.has_value());
  EXPECT_EQ(data.error().kind, error::BodyError::Kind::data);
  ASSERT_EQ(data.error().path.size(), 2u);
  EXPECT_EQ(data.error().path[0], json::PathSegment::member("sessionIds"));
  EXPECT_EQ(data.error().path[1], json::PathSegment::at(0));
  EXPECT_EQ(error::path_text(data.error().path), "sessionIds[0]");

  // An empty body is a syntax error that has no path.
  auto empty = from_body<SceneSave>("");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().kind, error::BodyError::Kind::syntax);
  EXPECT_TRUE(empty.error().path.empty());
}

TEST(BodyReading, ErrorTextLeavesSilentPathsOut) {
  error::BodyError e;
  e.message = "trailing comma";
  EXPECT_EQ(e.text(), "trailing comma");
  // A path made only of one opaque segment is left out of the text, as is the position while no
  // line is set.
  e.path = {json::PathSegment::opaque()};
  EXPECT_EQ(e.text(), "trailing comma");
  e.path = {json::PathSegment::member("files"), json::PathSegment::at(0),
            json::PathSegment::opaque()};
  e.line = 3;
  e.column = 7;
  // Among other segments, the opaque one shows as "?".
  EXPECT_EQ(e.text(), "files[0].?: trailing comma at line 3 column 7");
  // An empty path renders as ".", and a leading index has no dot before it.
  EXPECT_EQ(error::path_text({}), ".");
  EXPECT_EQ(error::path_text({json::PathSegment::at(0)}), "[0]");

  // QueryError puts its path before the message only when the path is not empty, and it never
  // carries a position.
  const error::QueryError q{{json::PathSegment::member("scope")}, "shorter than 1 characters"};
  EXPECT_EQ(q.text(), "scope: shorter than 1 characters");
  EXPECT_EQ((error::QueryError{{}, "missing field `q`"}.text()), "missing field `q`");
}

// Validated strings read from values other programs wrote (artifact records,
// transcript lines).
TEST(ValueReading, ValidatedStringsFromParsedValues) {
  // The date is a leap day, so it passes the calendar check of the Timestamp pattern.
  auto time = read_value<Timestamp>(json::Value("2024-02-29T00:00:00Z"));
  ASSERT_TRUE(time.has_value());
  EXPECT_EQ(time->text(), "2024-02-29T00:00:00Z");

  // A value of the wrong JSON type gives a type error, and this error has no position.
  auto number = read_value<Timestamp>(json::Value(std::int64_t{5}));
  ASSERT_FALSE(number.has_value());
  EXPECT_EQ(number.error().text(), "invalid type: integer `5`, expected a string");
  EXPECT_FALSE(number.error().position.has_value());

  // After "artifact/", the pattern needs only word characters or hyphens up to the end, so the
  // trailing slash fails.
  auto url = read_value<ArtifactUrl>(json::Value("https://claude.ai/artifact/x/"));
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error().text(),
            "doesn't match pattern \"^https:\\/\\/claude\\.ai\\/(code\\/)?artifact\\/[\\w-]+$\"");
}

TEST(QueryDecoding, FormUrlencoded) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // A plus becomes a space, hex digits may be of either case, and malformed escapes such as "%zz"
  // and a lone "%" are kept literally. Decoded bytes that are not valid UTF-8 become the
  // replacement character.
  const Case cases[] = {
      {"a+b", "a b"},
      {"%41%4a%4A", "AJJ"},
      {"100%", "100%"},
      {"%zz%4", "%zz%4"},
      {"%C3%A9", "\xC3\xA9"},
      {"%FF", "\xEF\xBF\xBD"},
      {"%E2%82", "\xEF\xBF\xBD"},  // a cut-off sequence: one replacement
      {"%E2%82A",
       "\xEF\xBF\xBD"
       "A"},                                                  // the breaking byte starts anew
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is not UTF-8
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(form_decode(c.in), c.out);
  }
  // Empty pieces between ampersands are skipped, and a name without "=" gets an empty value. Only
  // the first "=" splits a piece, so "c==2" gives "=2". Repeated names are all kept in order,
  // which gives four entries.
  const json::MemberList params = query_parameters("&a=1&&b&c==2&a=");
  ASSERT_EQ(params.size(), 4u);
  EXPECT_EQ(params[0].first, "a");
  EXPECT_EQ(params[0].second.as_string(), "1");
  EXPECT_EQ(params[1].first, "b");
  EXPECT_EQ(params[1].second.as_string(), "");
  EXPECT_EQ(params[2].first, "c");
  EXPECT_EQ(params[2].second.as_string(), "=2");
  EXPECT_EQ(params[3].first, "a");
  EXPECT_EQ(params[3].second.as_string(), "");
}

}  // namespace
}  // namespace quillow_server::contract
