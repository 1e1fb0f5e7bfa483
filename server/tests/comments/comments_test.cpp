/*
 * Tests the comment store, which keeps every comment of a scope directory in one comments.json
 * file. open does not create anything. add trims and validates the body before the first write.
 * change edits the body or the resolution using times supplied by the caller, and all returns
 * comments newest first. A refused body leaves no file behind. Hand-edited files of the wrong
 * shape fail to open, with the path and position in the message. A change racing a removal never
 * brings the comment back.
 */
#include "comments/comments.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.hpp"
#include "testing/values.hpp"

namespace quillow_server::comments {
namespace {

namespace fs = std::filesystem;
using json_store::StoreError;
using quillow_testing::at;
using quillow_testing::read_file;
using quillow_testing::TempDir;

// This is the one session target that every test here attaches its comments to.
const contract::ItemTarget kTarget = contract::ItemTargetSession{
    *contract::SessionId::try_from("local_11111111-1111-4111-8111-111111111111")};

// Builds a CommentChange from an optional body and an optional resolved flag. A part left unset
// leaves that part of the comment as it was, as the empty change test shows.
contract::CommentChange change_of(std::optional<std::string> body, std::optional<bool> resolved) {
  contract::CommentChange change;
  if (body) change.body = *contract::CommentChangeBody::try_from(*body);
  change.resolved = resolved;
  return change;
}

TEST(Comments, TheFirstCommentCreatesTheFileWithTheTrimmedBody) {
  TempDir dir;
  const auto scope = dir.path() / "scope";
  auto comments = Comments::open(scope);
  ASSERT_TRUE(comments.has_value());
  // Opening a scope that does not exist succeeds, and the directory appears only with the first
  // write.
  EXPECT_FALSE(fs::exists(scope));
  auto added = comments->add(kTarget, "  hello \n", {}, at("2024-05-01T10:00:00.000Z"));
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(added->body.text(), "hello");
  // The id is random, so the expected text splices it in. Unset parts such as editedAt, resolvedAt
  // and an empty files list are left out of the record.
  EXPECT_EQ(read_file(scope / "comments.json"),
            "{\n"
            "  \"v\": 1,\n"
            "  \"comments\": [\n"
            "    {\n"
            "      \"body\": \"hello\",\n"
            "      \"createdAt\": \"2024-05-01T10:00:00.000Z\",\n"
            "      \"id\": \"" +
                added->id.to_string() +
                "\",\n"
                "      \"target\": {\n"
                "        \"kind\": \"session\",\n"
                "        \"id\": \"local_11111111-1111-4111-8111-111111111111\"\n"
                "      }\n"
                "    }\n"
                "  ]\n"
                "}");
  EXPECT_EQ(comments->get(added->id), *added);
}

TEST(Comments, AddKeepsTheFilesInOrder) {
  TempDir dir;
  auto comments = Comments::open(dir.path());
  // Both files share one digest and are given out of name order. add keeps them exactly as given,
  // without sorting them or merging them by digest.
  const std::string digest(64, 'a');
  std::vector<contract::FileRef> files{
      {*contract::FileRefId::try_from(digest), *contract::FileName::try_from("b.png")},
      {*contract::FileRefId::try_from(digest), *contract::FileName::try_from("a.png")}};
  auto added = comments->add(kTarget, "x", files, at("2024-05-01T10:00:00.000Z"));
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(added->files, files);
  EXPECT_EQ(comments->all().front().files, files);
}

// Pairs a body that must be refused with the exact refusal text. PrintTo shows that text instead
// of the body, which can run to thousands of characters.
struct BadBody {
  std::string body;
  std::string text;
  friend void PrintTo(const BadBody& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text);
  }
};

class CommentsRefuse : public ::testing::TestWithParam<BadBody> {};

TEST_P(CommentsRefuse, BodiesAndWriteNothing) {
  TempDir dir;
  auto comments = Comments::open(dir.path());
  auto added = comments->add(kTarget, GetParam().body, {}, at("2024-05-01T10:00:00.000Z"));
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error(), StoreError::refused(GetParam().text));
  EXPECT_FALSE(fs::exists(dir.path() / "comments.json"));

  // A refused body wins over an unknown id.
  auto changed = comments->change(json::Uuid::random_v4(), change_of(std::nullopt, true),
                                  at("2024-05-01T10:00:00.000Z"));
  // With no body to check, the unknown id is the only fault, so the error kind is missing.
  EXPECT_EQ(changed.error().kind, StoreError::Kind::missing);
  // Only bodies that CommentChangeBody accepts can go through change_of. The empty body and the
  // 5001- and 5002-character bodies fail that conversion, so only the six-byte whitespace body
  // reaches this call.
  if (!GetParam().body.empty() && GetParam().body.size() <= 5000) {
    auto refused = comments->change(json::Uuid::random_v4(), change_of(GetParam().body, true),
                                    at("2024-05-01T10:00:00.000Z"));
    EXPECT_EQ(refused.error(), StoreError::refused(GetParam().text));
  }
  EXPECT_FALSE(fs::exists(dir.path() / "comments.json"));
}

// The whitespace case includes an ideographic space, U+3000, which trimming also removes, leaving
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Add, CommentsRefuse,
    ::testing::Values(BadBody{"", "shorter than 1 characters"},
                      BadBody{" \t\n\u3000", "shorter than 1 characters"},
                      BadBody{std::string(5001, 'x'), "longer than 5000 characters"},
                      // 5000 characters once trimmed are still too long before.
                      BadBody{" " + std::string(5000, 'x') + "y", "longer than 5000 characters"}));

TEST(Comments, ChangeEditsResolvesAndReopens) {
  TempDir dir;
  auto comments = Comments::open(dir.path());
  auto added = comments->add(kTarget, "first", {}, at("2024-05-01T10:00:00.000Z"));
  ASSERT_TRUE(added.has_value());

  // A body equal to the old one after trimming still stamps edited_at. resolved_at stays unset
  // because resolved is nullopt.
  auto same = comments->change(added->id, change_of(" first ", std::nullopt),
                               at("2024-05-02T10:00:00.000Z"));
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->body.text(), "first");
  EXPECT_EQ(same->edited_at, at("2024-05-02T10:00:00.000Z"));
  EXPECT_EQ(same->resolved_at, std::nullopt);

  auto resolved =
      comments->change(added->id, change_of("second", true), at("2024-05-03T10:00:00.000Z"));
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->edited_at, at("2024-05-03T10:00:00.000Z"));
  EXPECT_EQ(resolved->resolved_at, at("2024-05-03T10:00:00.000Z"));

  auto again =
      comments->change(added->id, change_of(std::nullopt, true), at("2024-05-04T10:00:00.000Z"));
  // Resolving an already resolved comment keeps the first resolution time, 05-03, not the new
  // 05-04.
  EXPECT_EQ(again->resolved_at, at("2024-05-03T10:00:00.000Z"));

  auto reopened =
      comments->change(added->id, change_of(std::nullopt, false), at("2024-05-05T10:00:00.000Z"));
  // resolved=false clears resolved_at, while created_at and target never change across edits.
  EXPECT_EQ(reopened->resolved_at, std::nullopt);
  EXPECT_EQ(reopened->created_at, added->created_at);
  EXPECT_EQ(reopened->target, added->target);
  EXPECT_EQ(comments->get(added->id), *reopened);
}

TEST(Comments, TheEmptyChangeRewritesTheFileUnchanged) {
  TempDir dir;
  auto comments = Comments::open(dir.path());
  auto added = comments->add(kTarget, "x", {}, at("2024-05-01T10:00:00.000Z"));
  const std::string written = read_file(dir.path() / "comments.json");
  // The file is overwritten with junk after the add. The empty change still returns the stored
  // comment and rewrites the file to its earlier text, so change does not take its records from
  // the file as it now stands.
  dir.write("comments.json", "edited");
  auto changed = comments->change(added->id, change_of(std::nullopt, std::nullopt),
                                  at("2024-05-09T10:00:00.000Z"));
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(*changed, *added);
  EXPECT_EQ(read_file(dir.path() / "comments.json"), written);
}

TEST(Comments, AllIsNewestFirstWithEqualTimesInFileOrder) {
  TempDir dir;
  auto comments = Comments::open(dir.path());
  auto a = comments->add(kTarget, "a", {}, at("2024-05-01T10:00:00.000Z"));
  auto b = comments->add(kTarget, "b", {}, at("2024-05-01T10:00:00.000Z"));
  auto c = comments->add(kTarget, "c", {}, at("2024-05-02T10:00:00.000Z"));
  std::vector<std::string> bodies;
  for (const auto& comment : comments->all())
    bodies.push_back(comment.body.text());
  // a and b share one time, so c, the newest, comes first, and the tie keeps the order in which a
  // and b were added.
  EXPECT_EQ(bodies, (std::vector<std::string>{"c", "a", "b"}));
}

// If the change runs first, its write precedes the removal. If the removal runs first, the change
// finds no comment. Either way, get must then find nothing, over ten rounds.
TEST(Comments, AChangeRacingARemovalNeverRestoresTheComment) {
  TempDir dir;
  auto comments = Comments::open(dir.path());
  for (int round = 0; round < 10; ++round) {
    auto added = comments->add(kTarget, "x", {}, at("2024-05-01T10:00:00.000Z"));
    ASSERT_TRUE(added.has_value());
    std::optional<std::expected<contract::Comment, StoreError>> changed;
    std::thread changer([&] {
      changed =
          comments->change(added->id, change_of("y", std::nullopt), at("2024-05-02T10:00:00.000Z"));
    });
    // A failing ASSERT inside the lambda only returns from the lambda, not from the test.
    std::thread remover([&] { ASSERT_TRUE(comments->remove(added->id).has_value()); });
    changer.join();
    remover.join();
    // Whichever came first, the comment is gone afterwards.
    EXPECT_EQ(comments->get(added->id), std::nullopt);
    if (!changed->has_value()) {
      EXPECT_EQ(changed->error().kind, StoreError::Kind::missing);
    }
  }
}

// The third case adds an unknown member "old", which is reported as a type error rather than
// ignored. The fourth repeats a member of a comment.
TEST(Comments, HandEditedFilesInWrongShapesFailToOpen) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"v": 1})", "missing field `comments`"},
      {R"({"v": 1, "comments": [{"body": "x"}]})", "missing field `createdAt`"},
      {R"({"v": 1, "comments": [], "old": "x"})",
       "invalid type: string \"x\", expected a sequence"},
      {R"({"v": 1, "comments": [{"body": "x", "body": "y"}]})", "duplicate field `body`"},
  };
  for (const auto& [content, message] : cases) {
    TempDir dir;
    const auto path = dir.write("comments.json", content);
    auto comments = Comments::open(dir.path());
    ASSERT_FALSE(comments.has_value()) << content;
    // Only the prefix is checked, which is the file path, the message and " at line ". The line
    // and column numbers after it are left free.
    EXPECT_TRUE(comments.error().message.starts_with(path.string() + ": " + message + " at line "))
        << comments.error().message;
    EXPECT_EQ(read_file(path), content);
  }
}

}  // namespace
}  // namespace quillow_server::comments
